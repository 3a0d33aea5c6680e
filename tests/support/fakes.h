// SPDX-License-Identifier: MIT
// Stand-ins for the window's adapters: an HTTP transport and a browser view that record what
// they were asked and answer as the test says.
#pragma once

#include "core/errors.h"
#include "core/http.h"
#include "core/web_navigator.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

struct FakeTransport {
    std::vector<HttpRequest> requests;
    // Keyed by a text the URL contains; the first match answers. Default: accepted.
    std::map<std::string, std::function<HttpResult()>> answers;

    static HttpResult Accepted() {
        return {200, "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
                     "<member><name>flerror</name><value><boolean>0</boolean></value></member>"
                     "<member><name>message</name><value>Thanks for the ping.</value></member>"
                     "</struct></value></param></params></methodResponse>"};
    }

    HttpTransport transport() {
        return [this](const HttpRequest& request) {
            requests.push_back(request);
            for (const auto& [key, answer] : answers)
                if (request.url.find(key) != std::string::npos)
                    return answer();
            return Accepted();
        };
    }
};

struct FakeNavigator : WebNavigator {
    std::vector<NavigationRequest> requests;
    std::vector<NavigationDone> pending;
    bool settleAtOnce = true; // answer every navigation as accepted right away

    void navigate(const NavigationRequest& request, NavigationDone done) override {
        requests.push_back(request);
        if (settleAtOnce)
            done({true, "HTTP 200"});
        else
            pending.push_back(std::move(done));
    }
};
