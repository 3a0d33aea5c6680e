// SPDX-License-Identifier: MIT
#include "core/channels/key_check.h"

#include "core/channels/indexnow.h"
#include "core/errors.h"

namespace {

// Fetches a blog's IndexNow key file and says in a sentence or two whether an engine would find
// the key there. CheckKeyFile builds the request, sends it through the given transport and puts
// the answer or the error into a KeyFileAnswer, which KeyCheckFinding turns into text. A
// TransportError thus becomes a finding, while an empty blog address or a malformed key throws
// InputError before anything is sent.
std::string Answered(long status) {
    return "the site answered HTTP " + std::to_string(status);
}

} // namespace

std::string KeyCheckFinding(const std::string& url, const KeyFileAnswer& answer,
                            const std::string& key) {
    const std::string file = "The key file " + url;
    std::string finding;
    // Tested first, because without an answer the status and body say nothing.
    if (!answer.error.empty())
        return file +
               " got no answer, so the engine cannot read it either: " + WithFullStop(answer.error);
    const long status = answer.status;
    // The body is compared with the key only after every unsuccessful status has been ruled out,
    // so an error page that happens to hold the key is not taken for the key file.
    if (status == 404 || status == 410)
        finding = file + " is missing: " + Answered(status) + ", so the engine will not find it.";
    else if (status == 401 || status == 403)
        finding = file + " is forbidden: " + Answered(status) +
                  ", so the engine will not be allowed to read it.";
    else if (status >= 500 && status < 600)
        finding = file + " could not be served: " + Answered(status) +
                  ", a server error, so the engine cannot read it now.";
    else if (!IsSuccess(status))
        finding = file + " was not served: " + Answered(status) + ".";
    else if (!KeyFileHoldsKey(answer.body, key))
        finding = file + " does not hold the key: it holds " +
                  (answer.body.empty() ? "nothing" : "other text") +
                  ", so the engine will refuse the key.";
    else
        finding = file + " holds the key.";
    // Added even when the key was found, since the text was then served by another address than
    // the one named.
    if (!answer.finalUrl.empty() && answer.finalUrl != url)
        finding += " It was answered by " + answer.finalUrl + " after a redirect.";
    return finding;
}

HttpRequest KeyCheckRequest(const std::string& blogAddress, const std::string& key) {
    if (blogAddress.empty())
        throw InputError("Select a blog first: the key file is read from the blog's site");
    // Checked before the key becomes part of the file's address.
    CheckIndexNowKey(key);
    HttpRequest request = GetRequest(KeyFileUrl(blogAddress, key));
    // A key file is a line; a large answer is other text, not a reason to give up.
    request.cutOversized = true;
    return request;
}

std::string CheckKeyFile(const std::string& blogAddress, const std::string& key,
                         const HttpTransport& transport, const std::atomic_bool* cancelled) {
    HttpRequest request = KeyCheckRequest(blogAddress, key);
    request.cancelled = cancelled;
    KeyFileAnswer answer;
    try {
        HttpResult result = transport(request);
        answer.status = result.status;
        answer.body = std::move(result.body);
        answer.finalUrl = std::move(result.finalUrl);
    } catch (const TransportError& error) {
        // Only TransportError turns into a finding; an exception of another type reaches the
        // caller.
        answer.error = error.what();
    }
    return KeyCheckFinding(request.url, answer, key);
}
