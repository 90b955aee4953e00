// Signing a finished file with osslsigncode, where it is installed. It signs
// a copy: the file given is never changed here.
#pragma once
#include <string>

struct SignerCredentials {
    std::string certificate, key;   // --sign CERT KEY (PEM or DER)
    std::string pkcs12;             // --sign-pkcs12 FILE
    std::string passwordFile;       // --sign-password-file FILE: the key's password
    bool wanted() const { return !certificate.empty() || !pkcs12.empty(); }
};

// Signs input into output (a new file); a BuildError tells what went wrong,
// including an osslsigncode that is not installed.
void signWithOsslsigncode(const SignerCredentials &credentials, const std::string &input, const std::string &output);
