// SPDX-License-Identifier: MIT
#include "core/channels/jwt_signature.h"

#include "core/errors.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

namespace {

// Signs text with a service account's RSA key through OpenSSL. ReadKey parses the PEM,
// RsaKeyProblem judges the key, SignRs256 signs and SignedJwt joins input and signature. The
// deleters let unique_ptr free each OpenSSL object on every way out, exceptions included.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// The key, or null when the text holds none. A passphrase is never asked for: a service
// account's key is not encrypted.
Pkey ReadKey(const std::string& pem) {
    // The BIO reads straight from pem's memory without a copy, so pem must stay alive and
    // unchanged while it is in use.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    // With no callback given, OpenSSL takes this last argument as the passphrase; a null here
    // would make it prompt on the terminal.
    static char empty[] = "";
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, empty));
}

} // namespace

std::string RsaKeyProblem(const std::string& pem) {
    const Pkey key = ReadKey(pem);
    if (!key)
        return "cannot be read as a PEM private key";
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return "is not an RSA key, which Search Console's tokens are signed with";
    return {};
}

std::string SignRs256(const std::string& pem, const std::string& input) {
    // Rules out an unreadable or non-RSA key first, so the second parse below works on text that
    // has already passed.
    if (const std::string problem = RsaKeyProblem(pem); !problem.empty())
        throw InputError("The service account's private key " + problem);
    const Pkey key = ReadKey(pem);
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    // The null buffer asks only for the largest signature size, which sizes the vector for the
    // real call.
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data, input.size()) != 1)
        throw InputError("The service account's private key could not sign the token request");
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, data, input.size()) != 1)
        throw InputError("The service account's private key could not sign the token request");
    // The second call sets length to the bytes written. A 2048-bit key gives 256 bytes, which
    // become 342 characters without padding.
    return QByteArray(reinterpret_cast<const char*>(signature.data()), static_cast<int>(length))
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::string SignedJwt(const std::string& pem, const std::string& signingInput) {
    return signingInput + "." + SignRs256(pem, signingInput);
}
