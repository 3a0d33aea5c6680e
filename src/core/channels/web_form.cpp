// SPDX-License-Identifier: MIT
#include "core/channels/web_form.h"

#include "core/text/address.h"

// Turns a form kind, a blog name and a blog URL into the path or body to send, and supplies a
// fixed header block separately. Name and URL are encoded before the switch, so the cases only
// join ready text. A list position is first mapped to a kind and then takes the same route.
const char* const kServiceSwitches =
    "&chk_weblogscom=on&chk_blogs=on&chk_feedburner=on&chk_syndic8=on&chk_newsgator=on"
    "&chk_myyahoo=on&chk_pubsubcom=on&chk_blogdigger=on&chk_blogstreet=on&chk_weblogalot=on"
    "&chk_newsisfree=on&chk_topicexchange=on&chk_google=on&chk_tailrank=";
const char* const kServiceFlags =
    "on&chk_postrank=on&chk_skygrid=on&chk_collecta=on&chk_superfeedr=on&chk_audioweblogs=on"
    "&chk_rubhub=on&chk_geourl=on&chk_a2b=on&chk_blogshares=on";

std::optional<WebFormKind> FormAtPosition(int position) {
    // The last enumerator sets the upper bound: 0 to 6 pass, -1 and 7 give none. A kind added
    // after RssPing stays out of reach by position until this bound moves with it.
    if (position < 0 || position > static_cast<int>(WebFormKind::RssPing))
        return std::nullopt;
    return static_cast<WebFormKind>(position);
}

void PrepareWebFormRequest(WebFormKind form, const std::string& blogName,
                           const std::string& blogUrl, WebFormRequest& request) {
    const std::string name = FormEncode(blogName);
    const std::string url = FormEncode(blogUrl);
    // The request may have been filled before, so the body is emptied for every form. WebFormFlags
    // is left alone and keeps the run of an earlier TitleAndSwitches call.
    request.WebFormBody.clear();
    switch (form) {
    case WebFormKind::NameAndUrl:
        request.WebFormPath = "/?name=" + name + "&url=" + url + "&checkUrl=&rssUrl=";
        break;
    case WebFormKind::Ping:
        request.WebFormPath = "/ping?url=" + url;
        break;
    case WebFormKind::RssBody:
        // This form posts to the service entry itself, so a path left by an earlier call has to
        // go.
        request.WebFormPath.clear();
        request.WebFormBody = "rss=" + url;
        break;
    case WebFormKind::PingSubmit:
        request.WebFormPath = "/fb/a/pingSubmit?bloglink=" + url;
        break;
    case WebFormKind::PingQuery:
        request.WebFormPath = "/c?p=ping&url=" + url;
        break;
    case WebFormKind::TitleAndSwitches:
        request.WebFormFlags = kServiceFlags;
        request.WebFormPath =
            "/ping/?title=" + name + "&blogurl=" + url + kServiceSwitches + request.WebFormFlags;
        break;
    case WebFormKind::RssPing:
        request.WebFormPath = "/rss/ping?u=" + url;
        break;
    }
}

void PrepareWebFormRequest(int position, const std::string& blogName, const std::string& blogUrl,
                           WebFormRequest& request) {
    if (const auto form = FormAtPosition(position))
        PrepareWebFormRequest(*form, blogName, blogUrl, request);
}

std::string RequestHeaders() {
    return "Connection: keep-alive\r\n"
           "Cache-Control: max-age=0\r\n"
           "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/534.30 (KHTML, like "
           "Gecko) Chrome/12.0.742.9 Safari/534.30\r\n"
           "Accept-Encoding: gzip,deflate,sdch\r\n"
           "Accept-Language: fr-FR,fr;q=0.8,en-US;q=0.6,en;q=0.4\r\n"
           "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.3\r\n"
           "Content-Type: application/x-www-form-urlencoded";
}
