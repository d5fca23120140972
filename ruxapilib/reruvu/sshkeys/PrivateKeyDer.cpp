#include "ruxapilib/reruvu/sshkeys/PrivateKeyDer.h"

#include <cryptopp/asn.h>
#include <cryptopp/filters.h>

using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

// Tries the standard rules, then the generic ones. Only the generic
// attempt's failure counts; a structural error surfaces from it as
// BERDecodeErr.
template <class UseKey>
auto WithDsaKey(const SecByteBlock& der, UseKey&& use)
{
    try {
        StandardDsa::PrivateKey key;
        DsaKeypairEncodeDecode<StandardDsa>::DecodePrivateKey(der, key);
        return use(key);
    } catch (...) {
    }
    GenericDsa::PrivateKey key;
    DsaKeypairEncodeDecode<GenericDsa>::DecodePrivateKey(der, key);
    return use(key);
}

}  // namespace

DsaDerKey DecodeDsaDer(const SecByteBlock& der)
{
    CryptoPP::StringStore store(der.data(), der.size());
    CryptoPP::BERSequenceDecoder sequence(store);
    CryptoPP::word32 version = 0;
    CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(sequence, version, CryptoPP::INTEGER, 0, 0);
    DsaDerKey key;
    CryptoPP::Integer y;
    key.p.BERDecode(sequence);
    key.q.BERDecode(sequence);
    key.g.BERDecode(sequence);
    y.BERDecode(sequence);
    key.x.BERDecode(sequence);
    sequence.MessageEnd();
    return key;
}

CryptoPP::InvertibleRSAFunction DecodeRsaPrivateKey(const SecByteBlock& der)
{
    CryptoPP::StringStore store(der.data(), der.size());
    CryptoPP::InvertibleRSAFunction key;
    key.BERDecodePrivateKey(store, false, der.size());
    LoadAndCheck(key, [] {});
    return key;
}

bool ValidatePrivateKey(const std::string& algorithm, const SecByteBlock& der)
{
    try {
        if (algorithm == kSshRsa)
            DecodeRsaPrivateKey(der);
        else if (algorithm == kSshDss)
            WithDsaKey(der, [](const auto&) { return 0; });
        else
            return false;
    } catch (const CryptoPP::InvalidDataFormat&) {
        return false;
    }
    return true;
}

SecByteBlock BuildPublicKeyBlob(const std::string& algorithm, const SecByteBlock& der)
{
    if (algorithm == kSshRsa)
        return BuildRsaPublicKeyBlob(DecodeRsaPrivateKey(der));
    if (algorithm == kSshDss)
        return WithDsaKey(der, [](const auto& key) { return BuildDsaPublicKeyBlob(key); });
    throw CryptoPP::InvalidArgument("unrecognized algorithm id");
}

}  // namespace SshKeys
