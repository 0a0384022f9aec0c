#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Rijndael block cipher with 16-, 24- or 32-byte keys and blocks (AES for 16-byte blocks) in ECB, CBC
// or CFB mode. The chaining block carries over from call to call, so every user takes a fresh object.
class CRijndael
{
public:
    enum Mode { ECB = 0, CBC = 1, CFB = 2 };
    static constexpr int kMaxBlockSize = 32;

    CRijndael();
    virtual ~CRijndael();

    // Stores the sizes, copies blockSize bytes of chain as the IV (zeros when chain is null) and expands
    // the key. Sizes other than 16, 24 and 32 or a null key make no key: false, and the data calls
    // leave their output untouched.
    bool setKey(const char* key, const char* chain, int keyLength = 16, int blockSize = 16);

    void encryptOneBlock(const char* in, char* out);
    void decryptOneBlock(const char* in, char* out);
    // Whole blocks of n only; the rest of n is left unprocessed. in and out may be the same buffer.
    void encryptData(const char* in, char* out, std::size_t n, int mode = ECB);
    void decryptData(const char* in, char* out, std::size_t n, int mode = ECB);

private:
    static constexpr int kMaxRounds = 14;
    static constexpr int kMaxColumns = 8;

    void encryptBlock16(const char* in, char* out);
    void decryptBlock16(const char* in, char* out);
    void encryptBlockAny(const char* in, char* out);
    void decryptBlockAny(const char* in, char* out);

    bool keyMade = false;
    std::uint32_t encryptionKeys[kMaxRounds + 1][kMaxColumns] = {};
    std::uint32_t decryptionKeys[kMaxRounds + 1][kMaxColumns] = {};
    int keyLength = 0;
    int blockSize = 0;
    int rounds = 0;
    char initialChain[kMaxBlockSize] = {};
    char chain[kMaxBlockSize] = {};
    std::uint32_t tk[kMaxColumns] = {};
    std::uint32_t a[kMaxColumns] = {};
    std::uint32_t t[kMaxColumns] = {};
};

// Text functions around the cipher.

// Two upper-case hex digits and a terminator.
void byteToHex(unsigned char byte, char out[3]);
// n bytes as 2n upper-case hex digits and a terminator (out holds 2n + 1 characters).
void bytesToHex(const char* bytes, char* out, int n);
// At most two characters of "0"-"9" and "A"-"F"; any other character stops, keeping what was read.
void hexToByte(const char* hex, unsigned char& out);
// n bytes from 2n hex characters; past the end of hex the bytes are 0.
void hexToBytes(const char* hex, char* out, int n);
// Clears buffer up to its first zero byte, copies text (up to its first zero byte) and pads it with
// PKCS#7 to the next multiple of 16, then a zero byte. Returns the padded length, or -1 (buffer
// untouched) when that and the zero byte do not fit in bufferSize.
int padPkcs7(const std::string& text, char* buffer, std::size_t bufferSize);
// Base64 of the cipher's bytes, with StringHelper's rules.
std::string cipherBase64Encode(const unsigned char* bytes, std::size_t n);
std::string cipherBase64Decode(const std::string& text);
// Unchanged copies of the text.
std::string plainEncrypt(const std::string& text);
std::string plainDecrypt(const std::string& text);

// AES-192-CBC of text (up to its first zero byte, at most kMaxHexCipherText bytes) with the key and
// IV of the settings "cipherKey" (48 hex digits) and "cipherIv" (16 characters), as upper-case hex.
// A longer text gives an empty out; a failure gives its message in out.
constexpr std::size_t kMaxHexCipherText = 143;
void encryptToHex(const std::string& text, std::string& out);
