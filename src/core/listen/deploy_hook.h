// SPDX-License-Identifier: MIT
// The deploy hook, POST /changed: its body (a form's url=BLOG or JSON's {"url": "BLOG"}), the
// bearer token that guards it, compared in constant time, the token's file, and the JSON
// answers.
#pragma once

#include <string>

// The blog a hook body names. Throws InputError, with the sentence the 400 answer gives, for a
// body that names none.
//   contentType: the request's Content-Type (its parameters, such as a charset, are allowed);
//   a JSON type, or no type and a body that begins with "{", is read as JSON, anything else as
//   an application/x-www-form-urlencoded form.
std::string HookBlog(const std::string& contentType, const std::string& body);

// Percent-decoding of a form field, "+" read as a space.
std::string FormDecoded(const std::string& field);

// Whether the Authorization header value is "Bearer TOKEN" with this token. The comparison
// takes as long whatever the header holds: both sides are hashed first, and the hashes compared
// with CRYPTO_memcmp. An empty token matches nothing.
bool HookTokenMatches(const std::string& authorization, const std::string& token);
// The same against the token's SHA-256 digest in hexadecimal, as the settings keep it (the
// settings never hold the token itself): the token sent is hashed and the two digests compared
// with CRYPTO_memcmp. A digest that is not 64 hexadecimal digits matches nothing.
bool HookTokenDigestMatches(const std::string& authorization, const std::string& digest);
// The SHA-256 digest of the token, in lower-case hexadecimal: what
// `printf %s "$TOKEN" | sha256sum` prints.
std::string HookTokenDigest(const std::string& token);
// The digest as the settings hold it, in lower case. Throws InputError, naming where it came
// from, for anything but 64 hexadecimal digits.
std::string CheckedHookTokenDigest(const std::string& digest, const std::string& origin);

// A hook token as the settings hold it or a file gives it. Throws InputError, naming where it
// came from (`origin`, such as "The hook token in the settings"), for an empty token and for one
// holding white space or a control character, which no Authorization header could carry.
std::string CheckedHookToken(const std::string& token, const std::string& origin);
// The token in fileName: its text without one trailing line end. Throws InputError for a file
// that is missing, not a regular file, readable by other users (the token would be no secret),
// larger than 4 KiB, or that holds no usable token.
std::string LoadHookToken(const std::string& fileName);

// The JSON answers: 202 for a blog taken, and the error answers, each {"error": SENTENCE}.
std::string HookAcceptedAnswer(const std::string& blog);
std::string HookErrorAnswer(const std::string& sentence);
// The sentences of the refusals.
inline const std::string kHookOffSentence =
    "the deploy hook is off: this Quillcast has no hook token set";
inline const std::string kHookTokenSentence =
    "the deploy hook needs the header Authorization: Bearer TOKEN with this Quillcast's hook "
    "token";
