/*
 * Implements the Rijndael block cipher for 16-, 24- or 32-byte keys and blocks, using tables built
 * at compile time, a key schedule made by setKey, unrolled rounds for 16-byte blocks and a general
 * path for wider ones. encryptData and decryptData run ECB, CBC or CFB over whole blocks. The
 * object keeps the chaining block between calls until the next setKey. Around the cipher sit hex
 * and base64 helpers and encryptToHex, which pads a text with PKCS#7, encrypts it with AES-192-CBC
 * under a key and IV taken from the settings, and returns uppercase hex. The block and data calls
 * do nothing until setKey has succeeded.
 */
#include "core/CRijndael.h"

#include "core/AppConfig.h"
#include "core/StringHelper.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {
using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr int kAesBlock = 16;
constexpr int kPkcs7Block = 16;
constexpr int kRconCount = 30; // enough for 16-byte keys with 32-byte blocks
// AES-192-CBC of encryptToHex.
constexpr int kHexCipherKeyLength = 24;
constexpr int kHexCipherIvLength = 16;
constexpr std::size_t kHexCipherBuffer = 150;

// Multiplies by 2 in the Rijndael byte field: a left shift, with an overflowing top bit folded
// back in by the field's reduction constant.
constexpr u8 xtime(u8 x)
{
    return u8((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add multiplication: each set bit of y adds the current multiple of x by XOR, and xtime
// doubles x for the next bit; for example, mul(s, 3) is s ^ xtime(s).
constexpr u8 mul(u8 x, u8 y)
{
    u8 product = 0;
    while (y) {
        if (y & 1)
            product ^= x;
        x = xtime(x);
        y >>= 1;
    }
    return product;
}

constexpr u8 rotl8(u8 x, int n)
{
    return u8((x << n) | (x >> (8 - n)));
}

constexpr u32 rotr32(u32 x, int n)
{
    return (x >> n) | (x << (32 - n));
}

struct Tables
{
    u8 sbox[256] = {};
    u8 inverseSbox[256] = {};
    u32 te[4][256] = {};
    u32 td[4][256] = {};
    u32 rcon[kRconCount] = {};
};

// The tables follow from the field arithmetic; building them at compile time keeps them exact.
constexpr Tables makeTables()
{
    Tables tables;
    u8 power[256] = {};
    u8 log[256] = {};
    u8 x = 1;
    // 3 generates every nonzero field element, so 255 powers fill power and log for all of 1 to
    // 255.
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        log[x] = u8(i);
        x = mul(x, 3);
    }
    for (int i = 0; i < 256; ++i) {
        // The inverse of i is 3 raised to 255 minus its logarithm; i = 1 has log 0, so its inverse
        // is power[0] = 1. Zero maps to zero.
        const u8 inverse = i == 0 ? 0 : power[(255 - log[i]) % 255];
        // The S-box affine step is the XOR of the inverse, its rotations by 1 to 4 bits, and a
        // fixed constant.
        const u8 s = u8(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
        tables.sbox[i] = s;
        tables.inverseSbox[s] = u8(i);
    }
    for (int i = 0; i < 256; ++i) {
        const u8 s = tables.sbox[i];
        // te[0] packs the column that one byte s adds after MixColumns, (2s, s, s, 3s) from the
        // top byte down; td[0] does the same over the inverse S-box with the InvMixColumns factors
        // 14, 9, 13, 11.
        const u32 e = (u32(mul(s, 2)) << 24) | (u32(s) << 16) | (u32(s) << 8) | u32(mul(s, 3));
        const u8 si = tables.inverseSbox[i];
        const u32 d = (u32(mul(si, 14)) << 24) | (u32(mul(si, 9)) << 16) | (u32(mul(si, 13)) << 8) | u32(mul(si, 11));
        for (int k = 0; k < 4; ++k) {
            // te[k] and td[k] are the k=0 words rotated right by k bytes for a byte sitting in row
            // k, so one output column costs four lookups XORed together.
            tables.te[k][i] = k == 0 ? e : rotr32(e, 8 * k);
            tables.td[k][i] = k == 0 ? d : rotr32(d, 8 * k);
        }
    }
    u8 r = 1;
    for (int i = 0; i < kRconCount; ++i) {
        // Round constants are successive doublings from 1, kept in the top byte to match the word
        // layout of load32.
        tables.rcon[i] = u32(r) << 24;
        r = xtime(r);
    }
    return tables;
}

constexpr Tables kTables = makeTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED, "S-box as published");

// Row shifts by number of columns (4, 6 or 8) as Rijndael was first published.
void shiftsFor(int columns, int shifts[4])
{
    // With 4 or 6 columns the rows shift by 0, 1, 2, 3; with 8 columns by 0, 1, 3, 4.
    shifts[0] = 0;
    shifts[1] = 1;
    shifts[2] = columns == 8 ? 3 : 2;
    shifts[3] = columns == 8 ? 4 : 3;
}

u32 load32(const char* p)
{
    const auto* b = reinterpret_cast<const u8*>(p);
    // Big-endian: the first byte becomes the word's top byte, so each word is one column with row
    // 0 highest.
    return (u32(b[0]) << 24) | (u32(b[1]) << 16) | (u32(b[2]) << 8) | u32(b[3]);
}

void store32(u32 v, char* p)
{
    auto* b = reinterpret_cast<u8*>(p);
    b[0] = u8(v >> 24);
    b[1] = u8(v >> 16);
    b[2] = u8(v >> 8);
    b[3] = u8(v);
}

u32 subWord(u32 w)
{
    return (u32(kTables.sbox[w >> 24]) << 24) | (u32(kTables.sbox[(w >> 16) & 0xFF]) << 16)
        | (u32(kTables.sbox[(w >> 8) & 0xFF]) << 8) | u32(kTables.sbox[w & 0xFF]);
}

u32 inverseMixColumn(u32 w)
{
    // td is built over the inverse S-box, so indexing it by the S-box of each byte cancels that
    // step and leaves InvMixColumns applied to the key word.
    return kTables.td[0][kTables.sbox[w >> 24]] ^ kTables.td[1][kTables.sbox[(w >> 16) & 0xFF]]
        ^ kTables.td[2][kTables.sbox[(w >> 8) & 0xFF]] ^ kTables.td[3][kTables.sbox[w & 0xFF]];
}

int roundsFor(int keyLength, int blockSize)
{
    // The larger of key and block sets the rounds: 16 bytes give 10, 24 give 12, 32 give 14.
    return std::max(keyLength, blockSize) / 4 + 6;
}

bool validSize(int size)
{
    return size == 16 || size == 24 || size == 32;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

CRijndael::CRijndael() = default;

CRijndael::~CRijndael() = default;

bool CRijndael::setKey(const char* key, const char* chainBlock, int keyLengthBytes, int blockSizeBytes)
{
    // Cleared first, so a rejected call also leaves the object unusable until a later setKey
    // succeeds.
    keyMade = false;
    if (!key || !validSize(keyLengthBytes) || !validSize(blockSizeBytes))
        return false;
    keyLength = keyLengthBytes;
    blockSize = blockSizeBytes;
    std::memset(initialChain, 0, sizeof initialChain);
    // With no chaining block the initial block is all zeros; otherwise exactly blockSize bytes are
    // copied from it.
    if (chainBlock)
        std::memcpy(initialChain, chainBlock, std::size_t(blockSize));
    // Each setKey restarts CBC and CFB chaining from the initial block.
    std::memcpy(chain, initialChain, sizeof chain);
    rounds = roundsFor(keyLength, blockSize);

    const int keyWords = keyLength / 4;
    const int columns = blockSize / 4;
    // One key word per column for each round plus the first key addition; a 24-byte key with
    // 16-byte blocks gives 12 rounds and 4 * 13 = 52 words, 6 of them taken from the key.
    const int totalWords = columns * (rounds + 1);
    std::vector<u32> w(std::size_t(totalWords), 0);
    for (int i = 0; i < keyWords && i < totalWords; ++i)
        w[std::size_t(i)] = load32(key + 4 * i);
    for (int i = keyWords; i < totalWords; ++i) {
        u32 temp = w[std::size_t(i - 1)];
        // The first word of each key-length group is rotated by one byte, substituted and XORed
        // with the next round constant; 32-byte keys also substitute the word halfway through each
        // group.
        if (i % keyWords == 0)
            temp = subWord((temp << 8) | (temp >> 24)) ^ kTables.rcon[i / keyWords - 1];
        else if (keyWords > 6 && i % keyWords == 4)
            temp = subWord(temp);
        w[std::size_t(i)] = w[std::size_t(i - keyWords)] ^ temp;
    }
    for (int r = 0; r <= rounds; ++r) {
        for (int c = 0; c < columns; ++c)
            encryptionKeys[r][c] = w[std::size_t(r * columns + c)];
    }
    // Equivalent inverse cipher: round keys in reverse, inner ones through InvMixColumns.
    for (int r = 0; r <= rounds; ++r) {
        for (int c = 0; c < columns; ++c) {
            const u32 k = encryptionKeys[rounds - r][c];
            decryptionKeys[r][c] = (r == 0 || r == rounds) ? k : inverseMixColumn(k);
        }
    }
    std::memset(tk, 0, sizeof tk);
    keyMade = true;
    return true;
}

void CRijndael::encryptOneBlock(const char* in, char* out)
{
    if (!keyMade)
        return;
    if (blockSize == kAesBlock)
        encryptBlock16(in, out);
    else
        encryptBlockAny(in, out);
}

void CRijndael::decryptOneBlock(const char* in, char* out)
{
    if (!keyMade)
        return;
    if (blockSize == kAesBlock)
        decryptBlock16(in, out);
    else
        decryptBlockAny(in, out);
}

void CRijndael::encryptBlock16(const char* in, char* out)
{
    const auto& te = kTables.te;
    const u8* s = kTables.sbox;
    for (int c = 0; c < 4; ++c)
        a[c] = load32(in + 4 * c) ^ encryptionKeys[0][c];
    for (int r = 1; r < rounds; ++r) {
        const u32* k = encryptionKeys[r];
        // ShiftRows is folded into the byte choice: output column c takes row 0 from column c, row
        // 1 from c+1, row 2 from c+2 and row 3 from c+3, modulo 4.
        t[0] = te[0][a[0] >> 24] ^ te[1][(a[1] >> 16) & 0xFF] ^ te[2][(a[2] >> 8) & 0xFF] ^ te[3][a[3] & 0xFF] ^ k[0];
        t[1] = te[0][a[1] >> 24] ^ te[1][(a[2] >> 16) & 0xFF] ^ te[2][(a[3] >> 8) & 0xFF] ^ te[3][a[0] & 0xFF] ^ k[1];
        t[2] = te[0][a[2] >> 24] ^ te[1][(a[3] >> 16) & 0xFF] ^ te[2][(a[0] >> 8) & 0xFF] ^ te[3][a[1] & 0xFF] ^ k[2];
        t[3] = te[0][a[3] >> 24] ^ te[1][(a[0] >> 16) & 0xFF] ^ te[2][(a[1] >> 8) & 0xFF] ^ te[3][a[2] & 0xFF] ^ k[3];
        std::memcpy(a, t, 4 * sizeof(u32));
    }
    // The last round has no MixColumns, so it gathers plain S-box bytes from the same shifted
    // columns before adding the final round key.
    const u32* k = encryptionKeys[rounds];
    for (int c = 0; c < 4; ++c) {
        const u32 v = (u32(s[a[c] >> 24]) << 24) | (u32(s[(a[(c + 1) & 3] >> 16) & 0xFF]) << 16)
            | (u32(s[(a[(c + 2) & 3] >> 8) & 0xFF]) << 8) | u32(s[a[(c + 3) & 3] & 0xFF]);
        store32(v ^ k[c], out + 4 * c);
    }
}

void CRijndael::decryptBlock16(const char* in, char* out)
{
    const auto& td = kTables.td;
    const u8* s = kTables.inverseSbox;
    for (int c = 0; c < 4; ++c)
        a[c] = load32(in + 4 * c) ^ decryptionKeys[0][c];
    for (int r = 1; r < rounds; ++r) {
        const u32* k = decryptionKeys[r];
        // Inverse ShiftRows moves rows right, so row 1 comes from column c+3, row 2 from c+2 and
        // row 3 from c+1.
        t[0] = td[0][a[0] >> 24] ^ td[1][(a[3] >> 16) & 0xFF] ^ td[2][(a[2] >> 8) & 0xFF] ^ td[3][a[1] & 0xFF] ^ k[0];
        t[1] = td[0][a[1] >> 24] ^ td[1][(a[0] >> 16) & 0xFF] ^ td[2][(a[3] >> 8) & 0xFF] ^ td[3][a[2] & 0xFF] ^ k[1];
        t[2] = td[0][a[2] >> 24] ^ td[1][(a[1] >> 16) & 0xFF] ^ td[2][(a[0] >> 8) & 0xFF] ^ td[3][a[3] & 0xFF] ^ k[2];
        t[3] = td[0][a[3] >> 24] ^ td[1][(a[2] >> 16) & 0xFF] ^ td[2][(a[1] >> 8) & 0xFF] ^ td[3][a[0] & 0xFF] ^ k[3];
        std::memcpy(a, t, 4 * sizeof(u32));
    }
    const u32* k = decryptionKeys[rounds];
    for (int c = 0; c < 4; ++c) {
        const u32 v = (u32(s[a[c] >> 24]) << 24) | (u32(s[(a[(c + 3) & 3] >> 16) & 0xFF]) << 16)
            | (u32(s[(a[(c + 2) & 3] >> 8) & 0xFF]) << 8) | u32(s[a[(c + 1) & 3] & 0xFF]);
        store32(v ^ k[c], out + 4 * c);
    }
}

void CRijndael::encryptBlockAny(const char* in, char* out)
{
    const auto& te = kTables.te;
    const u8* s = kTables.sbox;
    const int n = blockSize / 4;
    int shift[4];
    shiftsFor(n, shift);
    for (int c = 0; c < n; ++c)
        a[c] = load32(in + 4 * c) ^ encryptionKeys[0][c];
    for (int r = 1; r < rounds; ++r) {
        for (int c = 0; c < n; ++c) {
            // shift[k] is the column offset that row k reads from; with 8 columns, row 3 reads
            // from column c+4.
            t[c] = te[0][a[c] >> 24] ^ te[1][(a[(c + shift[1]) % n] >> 16) & 0xFF]
                ^ te[2][(a[(c + shift[2]) % n] >> 8) & 0xFF] ^ te[3][a[(c + shift[3]) % n] & 0xFF]
                ^ encryptionKeys[r][c];
        }
        std::memcpy(a, t, std::size_t(n) * sizeof(u32));
    }
    for (int c = 0; c < n; ++c) {
        const u32 v = (u32(s[a[c] >> 24]) << 24) | (u32(s[(a[(c + shift[1]) % n] >> 16) & 0xFF]) << 16)
            | (u32(s[(a[(c + shift[2]) % n] >> 8) & 0xFF]) << 8) | u32(s[a[(c + shift[3]) % n] & 0xFF]);
        store32(v ^ encryptionKeys[rounds][c], out + 4 * c);
    }
}

void CRijndael::decryptBlockAny(const char* in, char* out)
{
    const auto& td = kTables.td;
    const u8* s = kTables.inverseSbox;
    const int n = blockSize / 4;
    int shift[4];
    shiftsFor(n, shift);
    for (int c = 0; c < n; ++c)
        a[c] = load32(in + 4 * c) ^ decryptionKeys[0][c];
    for (int r = 1; r < rounds; ++r) {
        for (int c = 0; c < n; ++c) {
            // Adding n before the modulo keeps the column index non-negative while the rows move
            // right.
            t[c] = td[0][a[c] >> 24] ^ td[1][(a[(c + n - shift[1]) % n] >> 16) & 0xFF]
                ^ td[2][(a[(c + n - shift[2]) % n] >> 8) & 0xFF] ^ td[3][a[(c + n - shift[3]) % n] & 0xFF]
                ^ decryptionKeys[r][c];
        }
        std::memcpy(a, t, std::size_t(n) * sizeof(u32));
    }
    for (int c = 0; c < n; ++c) {
        const u32 v = (u32(s[a[c] >> 24]) << 24) | (u32(s[(a[(c + n - shift[1]) % n] >> 16) & 0xFF]) << 16)
            | (u32(s[(a[(c + n - shift[2]) % n] >> 8) & 0xFF]) << 8) | u32(s[a[(c + n - shift[3]) % n] & 0xFF]);
        store32(v ^ decryptionKeys[rounds][c], out + 4 * c);
    }
}

void CRijndael::encryptData(const char* in, char* out, std::size_t n, int mode)
{
    if (!keyMade || !in || !out)
        return;
    const auto size = std::size_t(blockSize);
    char block[kMaxBlockSize];
    // Only whole blocks are processed; bytes after the last full block are left unwritten in out.
    for (std::size_t offset = 0; offset + size <= n; offset += size) {
        const char* src = in + offset;
        char* dst = out + offset;
        switch (mode) {
        case CBC:
            // CBC XORs the plaintext into the previous ciphertext kept in chain and encrypts it in
            // place. The result stays in chain for the next block and the next call.
            for (std::size_t i = 0; i < size; ++i)
                chain[i] ^= src[i];
            encryptOneBlock(chain, chain);
            std::memcpy(dst, chain, size);
            break;
        case CFB:
            // CFB encrypts the chain block and XORs it with the plaintext; that ciphertext becomes
            // the next chain block.
            encryptOneBlock(chain, block);
            for (std::size_t i = 0; i < size; ++i)
                block[i] ^= src[i];
            std::memcpy(dst, block, size);
            std::memcpy(chain, block, size);
            break;
        default:
            // Any other mode value encrypts each block on its own.
            encryptOneBlock(src, dst);
            break;
        }
    }
}

void CRijndael::decryptData(const char* in, char* out, std::size_t n, int mode)
{
    if (!keyMade || !in || !out)
        return;
    const auto size = std::size_t(blockSize);
    char block[kMaxBlockSize];
    char input[kMaxBlockSize];
    for (std::size_t offset = 0; offset + size <= n; offset += size) {
        const char* src = in + offset;
        char* dst = out + offset;
        std::memcpy(input, src, size); // out may be in
        switch (mode) {
        case CBC:
            // CBC decryption XORs with the previous ciphertext, then keeps the saved copy of this
            // block as the next chain value.
            decryptOneBlock(input, block);
            for (std::size_t i = 0; i < size; ++i)
                dst[i] = char(block[i] ^ chain[i]);
            std::memcpy(chain, input, size);
            break;
        case CFB:
            // CFB decrypts with the forward cipher, because its keystream is the encryption of the
            // previous ciphertext block.
            encryptOneBlock(chain, block);
            for (std::size_t i = 0; i < size; ++i)
                dst[i] = char(block[i] ^ input[i]);
            std::memcpy(chain, input, size);
            break;
        default:
            decryptOneBlock(input, dst);
            break;
        }
    }
}

void byteToHex(unsigned char byte, char out[3])
{
    static const char digits[] = "0123456789ABCDEF";
    // Uppercase digits with the high nibble first, so byte 0xA5 becomes "A5".
    out[0] = digits[byte >> 4];
    out[1] = digits[byte & 0xF];
    out[2] = '\0';
}

void bytesToHex(const char* bytes, char* out, int n)
{
    if (!out)
        return;
    // The string is terminated first, so a null input or n of 0 leaves it empty.
    out[0] = '\0';
    if (!bytes)
        return;
    // Each pair's NUL is overwritten by the next pair, so out must hold 2 * n + 1 chars.
    for (int i = 0; i < n; ++i)
        byteToHex(static_cast<unsigned char>(bytes[i]), out + 2 * i);
}

void hexToByte(const char* hex, unsigned char& out)
{
    out = 0;
    if (!hex)
        return;
    for (int i = 0; i < 2; ++i) {
        // Only uppercase digits are accepted; on any other character it stops and keeps the value
        // built so far, so "A?" gives 10 and "?A" gives 0.
        const int digit = hexDigit(hex[i]);
        if (digit < 0)
            return;
        out = static_cast<unsigned char>(out * 16 + digit);
    }
}

void hexToBytes(const char* hex, char* out, int n)
{
    if (!out)
        return;
    // Never read past the end of a short hex text.
    const std::size_t available = hex ? std::strlen(hex) : 0;
    for (int i = 0; i < n; ++i) {
        unsigned char byte = 0;
        // Bytes past the end of the hex text become zero; an odd-length tail stops at the
        // terminating NUL.
        if (std::size_t(2 * i) < available)
            hexToByte(hex + 2 * i, byte);
        out[i] = char(byte);
    }
}

int padPkcs7(const std::string& text, char* buffer, std::size_t bufferSize)
{
    if (!buffer)
        return -1;
    // strlen stops at the first NUL, so any text after an embedded NUL is dropped.
    const std::size_t length = std::strlen(text.c_str());
    // Padding always adds 1 to 16 bytes, each holding the pad count: 20 bytes become 32 with
    // twelve bytes of 12, and 16 bytes become 32 with a full block of 16s.
    const std::size_t padded = (length / kPkcs7Block + 1) * kPkcs7Block;
    // The buffer must hold the padded text plus a terminating NUL, or the call returns -1.
    if (padded + 1 > bufferSize)
        return -1;
    std::memset(buffer, 0, strnlen(buffer, bufferSize));
    std::memcpy(buffer, text.c_str(), length);
    std::memset(buffer + length, int(padded - length), padded - length);
    buffer[padded] = '\0';
    return int(padded);
}

std::string cipherBase64Encode(const unsigned char* bytes, std::size_t n)
{
    if (!bytes)
        return std::string();
    // The string takes n bytes as they are, embedded NULs included.
    return StringHelper::base64Encode(std::string(reinterpret_cast<const char*>(bytes), n));
}

std::string cipherBase64Decode(const std::string& text)
{
    return StringHelper::base64Decode(text);
}

std::string plainEncrypt(const std::string& text)
{
    return text;
}

std::string plainDecrypt(const std::string& text)
{
    return text;
}

void encryptToHex(const std::string& text, std::string& out)
{
    out.clear();
    try {
        // A text that is too long, or one that fails to pad, leaves out empty.
        if (std::strlen(text.c_str()) > kMaxHexCipherText)
            return;
        char buffer[kHexCipherBuffer] = {};
        const int padded = padPkcs7(text, buffer, sizeof buffer);
        if (padded < 0)
            return;

        // The key and IV are settings, not part of the program.
        const std::string keyHex = AppConfig::getString(QStringLiteral("cipherKey")).toUpper().toStdString();
        const std::string iv = AppConfig::getString(QStringLiteral("cipherIv")).toStdString();
        const bool keyIsHex = keyHex.size() == std::size_t(2 * kHexCipherKeyLength)
            && std::all_of(keyHex.begin(), keyHex.end(), [](char c) { return hexDigit(c) >= 0; });
        if (!keyIsHex)
            throw std::runtime_error("setting cipherKey must be 48 hex digits");
        if (iv.size() != std::size_t(kHexCipherIvLength))
            throw std::runtime_error("setting cipherIv must be 16 characters");

        char key[kHexCipherKeyLength];
        hexToBytes(keyHex.c_str(), key, kHexCipherKeyLength);
        CRijndael cipher;
        // The 16 IV characters serve as raw bytes of the initial chaining block.
        cipher.setKey(key, iv.c_str(), kHexCipherKeyLength, kAesBlock);
        std::vector<char> encrypted(std::size_t(padded), '\0');
        cipher.encryptData(buffer, encrypted.data(), std::size_t(padded), CRijndael::CBC);
        std::vector<char> hex(std::size_t(2 * padded + 1), '\0');
        bytesToHex(encrypted.data(), hex.data(), padded);
        // The output is 2 * padded uppercase hex digits, without the terminator.
        out.assign(hex.data(), std::size_t(2 * padded));
    } catch (const std::exception& e) {
        // On failure, out holds the exception message instead of hex, so callers get text rather
        // than an empty result.
        out = e.what();
    }
}
