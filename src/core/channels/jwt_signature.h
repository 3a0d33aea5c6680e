// SPDX-License-Identifier: MIT
// RS256 signatures for the assertions a service account trades for an access token, through
// OpenSSL's libcrypto.
#pragma once

#include <string>

// Why the PEM text cannot sign an assertion ("cannot be read as a PEM private key", "is not an
// RSA key"); empty when it can. Never quotes the key.
std::string RsaKeyProblem(const std::string& pem);
// The RS256 signature (RSASSA-PKCS1-v1_5 with SHA-256) of the input, base64url-encoded without
// padding. Throws InputError, without the key's text, when the key cannot sign.
std::string SignRs256(const std::string& pem, const std::string& input);
// The signed JWT: the input, a dot, and its signature.
std::string SignedJwt(const std::string& pem, const std::string& signingInput);
