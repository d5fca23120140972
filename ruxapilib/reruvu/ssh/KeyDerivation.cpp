/*
 * Derives key and IV material from the key exchange output. KeyLetter picks the letter for a
 * direction, and DeriveKey hashes mpint K, H, that letter and the session id, then extends the
 * result digest by digest.
 */
#include "ruxapilib/reruvu/ssh/KeyDerivation.h"

#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/misc.h>

using CryptoPP::SecByteBlock;

namespace SSH {

char KeyLetter(char clientToServerLetter, int direction)
{
    if (direction != CLIENT_TO_SERVER && direction != SERVER_TO_CLIENT)
        throw CryptoPP::InvalidArgument("SSH: invalid key direction " + std::to_string(direction));
    // For example, 'C' with direction 2 gives 'D'.
    return direction == CLIENT_TO_SERVER ? clientToServerLetter : char(clientToServerLetter + 1);
}

SecByteBlock DeriveKey(CryptoPP::HashTransformation& hash, const CryptoPP::Integer& K,
                       const SecByteBlock& H, const SecByteBlock& sessionId, char letter,
                       size_t size)
{
    if (size == 0)
        return SecByteBlock();

    const SecByteBlock encodedK = EncodeMpint(K);
    const size_t digestSize = hash.DigestSize();
    // Example with SHA-256 and size 40: material is rounded up to 64 bytes, so two hash rounds run
    // and the first 40 bytes are returned.
    SecByteBlock material(CryptoPP::RoundUpToMultipleOf(size, digestSize));

    hash.Restart();
    hash.Update(encodedK, encodedK.size());
    hash.Update(H, H.size());
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(&letter), 1);
    hash.Update(sessionId, sessionId.size());
    hash.Final(material);

    for (size_t have = digestSize; have < material.size(); have += digestSize) {
        hash.Update(encodedK, encodedK.size());
        hash.Update(H, H.size());
        // Each round hashes all material produced so far, not just the last digest.
        hash.Update(material, have);
        hash.Final(material + have);
    }
    return SecByteBlock(material, size);
}

}  // namespace SSH
