#pragma once

// Keys and IVs from the key exchange output (RFC 4253 section 7.2).

#include <cryptopp/cryptlib.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

namespace SSH {

// Directions of a key set, as the key exchange names them.
enum : int { CLIENT_TO_SERVER = 1, SERVER_TO_CLIENT = 2 };

// Letters of the client-to-server material; server to client uses the
// letter after each ('B', 'D', 'F').
enum : char { IV_LETTER = 'A', ENCRYPTION_KEY_LETTER = 'C', MAC_KEY_LETTER = 'E' };

// The letter for a direction. Throws CryptoPP::InvalidArgument for a
// direction other than 1 or 2.
char KeyLetter(char clientToServerLetter, int direction);

// The first `size` bytes of HASH(mpint K || H || letter || sessionId),
// extended by HASH(mpint K || H || material so far) until long enough.
// Restarts `hash` before use. The result and every intermediate copy of
// K and the material are wiped when released.
CryptoPP::SecByteBlock DeriveKey(CryptoPP::HashTransformation& hash, const CryptoPP::Integer& K,
                                 const CryptoPP::SecByteBlock& H,
                                 const CryptoPP::SecByteBlock& sessionId, char letter,
                                 size_t size);

}  // namespace SSH
