#pragma once

// A self-signed certificate for tests that serve TLS.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QString>

#include <cstdio>

namespace gatewaytest {

// A self-signed certificate and its key, made here: the tests need TLS, not a chain of trust.
inline bool writeSelfSignedCertificate(const QString &certificateFile, const QString &keyFile)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *certificate = X509_new();
    bool ok = key && certificate;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_NAME *name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
        ok = X509_set_issuer_name(certificate, name) == 1 && X509_set_pubkey(certificate, key) == 1 &&
             X509_sign(certificate, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE *out = std::fopen(QFile::encodeName(certificateFile).constData(), "w");
        ok = out && PEM_write_X509(out, certificate) == 1;
        if (out)
            std::fclose(out);
    }
    if (ok) {
        FILE *out = std::fopen(QFile::encodeName(keyFile).constData(), "w");
        ok = out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (out)
            std::fclose(out);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace gatewaytest
