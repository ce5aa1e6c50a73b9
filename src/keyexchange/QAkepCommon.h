// What both roles of the QAKEP exchange share: the 1024-bit group, the parameter
// and key transforms, the password encryption of public values, the key pair and
// shared secret, message headers and error reports, and the record layer.
#pragma once

#include <cstddef>

#include "keyexchange/QPCContext.h"

namespace NS_QPC_COMMON {

// The group (Oakley group 2 of RFC 2409: a 1024-bit safe prime, generator 2).
extern const unsigned char kGroupPrime[QAKEP_VALUE_LEN];
extern const unsigned char kGroupGenerator[QAKEP_VALUE_LEN];
// Keys of the two 16-byte block transforms (AES-128 under a fixed key).
extern const unsigned char kParameterTransformKey[16];
extern const unsigned char kKeyTransformKey[16];
// The user identifier both roles are created with.
extern const unsigned char kBuiltInUserID[6];

// Parameter transform over the eight blocks of a 128-byte value, and its inverse.
void EncryptParameterData(const unsigned char* in, unsigned char* out);
void DecryptParameterData(const unsigned char* in, unsigned char* out);
// Key transform of one 16-byte value, and its reverse.
void ApplyKeyTransform(const unsigned char* in, unsigned char* out);
void ReverseKeyTransform(const unsigned char* in, unsigned char* out);
// Pads a password to the next multiple of 16 bytes (1..16 bytes of the pad length)
// and applies the key transform to every block; returns the padded length.
int ApplyPasswordTransform(const unsigned char* password, unsigned int len, unsigned char* out);
// Undoes ApplyPasswordTransform; returns the length without padding.
int ReversePasswordTransform(const unsigned char* in, unsigned int len, unsigned char* out);

// A new key pair in the group: 128-byte big-endian private exponent and public value.
int GenerateKeyPair(unsigned char* privateOut, unsigned char* publicOut, int groupError, int keyError);
// Z = peer^priv mod p, 128 bytes left-padded. -3003 when the peer value is not in 2..p-2.
int ComputeSharedSecret(const unsigned char* priv, const unsigned char* peer, unsigned char* zOut);
// True when a value lies in 2..p-2 (a peer's public value must).
bool IsValidPublicValue(const unsigned char* value);

// AES-128-CBC with a zero IV under the first 16 bytes of SHA-1(password), no padding.
int PasswordEncryptValue(const unsigned char* password, unsigned int passwordLen, const unsigned char* in,
                         unsigned char* out, bool decrypt);

// SHA-1 over several byte strings; -180 when a container can't be had.
struct Piece {
    const unsigned char* data;
    size_t len;
};
int Sha1Of(const Piece* pieces, size_t count, unsigned char* out);
// SK' followed by one byte, hashed (confirmations, record key material, MAC key).
int Sha1OfSkPrime(const unsigned char* skPrime, unsigned char tag, unsigned char* out);

void WriteHeader(unsigned char* out, unsigned char kind, unsigned char algorithm, unsigned int payloadLength);
void WriteErrorReport(Handle_CTX* ctx, unsigned char* out, unsigned int* outLen);
void WriteU32(unsigned char* out, unsigned int v);
unsigned int ReadU32(const unsigned char* in);
// Checks the version, kind and algorithm of a received header (QAKEP_HEADER_LEN
// bytes at least). On a mismatch it returns false with the error type to record
// in `errorType`: a peer's error report leaves its own code from the kind byte.
bool CheckHeader(const unsigned char* data, unsigned char kind, int* errorType);
// An ack: the confirmation SHA-1(SK' || tag) and an empty integrity field.
int WriteAck(Handle_CTX* ctx, unsigned char kind, unsigned char tag, unsigned char* out,
             unsigned int* outLen);

// The context layer, the same for both roles: a copy of the user identifier,
// five attempts and a cleared session in `initialState`.
int InitContext(QPCHandle_CTX* ctx, const unsigned char* userID, unsigned int userIDLen, int initialState);
int DestroyContext(QPCHandle_CTX* ctx);
// Keys go as well: nothing may outlive the session it belongs to.
int ClearSessionContext(QPCHandle_CTX* ctx);

// Records, shared by both roles; `server` selects the kind and the role's rules.
int GeneratorRecordMsg(Handle_CTX* ctx, bool server, const unsigned char* data, unsigned int length,
                       unsigned char* out, unsigned int* outLen);
int ParseRecordMsg(Handle_CTX* ctx, bool server, const unsigned char* data, unsigned int length,
                   unsigned char* plain, unsigned int* plainLen);

}  // namespace NS_QPC_COMMON
