/*
 * Tests the CRijndael block cipher and the text encryption helpers built on it, checking them
 * against fixed vectors and against the openssl command-line tool. The helpers in the anonymous
 * namespace create a fresh CRijndael for each call, run setKey and then one encryptData or
 * decryptData, so every call starts again from the IV. openssl() pipes bytes through "openssl enc"
 * and returns an empty array on any failure, so tests compare sizes or check for non-empty output
 * before they trust it. The settings-based tests point the config environment variable at a file
 * before they call encryptToHex. That file is either the shipped resources/config.json or one
 * written into m_dir by useSettings. The variable stays set for later slots, so each such test
 * sets it again itself.
 */
#include "core/AppConfig.h"
#include "core/CRijndael.h"
#include "core/StringHelper.h"
#include "TestSupport.h"

#include <cstring>

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {
// The cipherKey the shipped config.json must hold. It is passed to openssl -K as it stands, so its
// 48 hex digits give a 24-byte key, which is the size aes-192-cbc expects.
const char kShippedKey[] = "7A3C9E1B5D8F2A4C6E0B9D7F1A3C5E8B2D4F6A0C9E7B1D35";
// The cipherIv the shipped config.json must hold. Its 16 characters are the IV bytes themselves,
// not hex, which is why openssl gets them through toHex.
const char kShippedIv[] = "9182736455463728";

// JSON written with single quotes, for readability.
QByteArray json(const char* text)
{
    // Every single quote becomes a double quote, so text passed here cannot carry a literal
    // apostrophe.
    return QByteArray(text).replace('\'', '"');
}

QByteArray hex(const char* text)
{
    // Test vectors are written as hex digit strings; this turns them into the raw bytes the cipher
    // works on.
    return QByteArray::fromHex(text);
}

// An empty iv becomes nullptr, which the ECB callers use. The output has the input's length, so
// any trailing partial block stays '\0', as leavesAPartialBlockUntouched shows. The result of
// setKey is not checked here.
QByteArray encryptBlocks(const QByteArray& key, const QByteArray& iv, int blockSize, const QByteArray& plain, int mode)
{
    CRijndael cipher;
    cipher.setKey(key.constData(), iv.isEmpty() ? nullptr : iv.constData(), key.size(), blockSize);
    QByteArray out(plain.size(), '\0');
    cipher.encryptData(plain.constData(), out.data(), std::size_t(plain.size()), mode);
    return out;
}

// Mirrors encryptBlocks with a fresh object, so decryption starts from the IV and not from any
// earlier chain state.
QByteArray decryptBlocks(const QByteArray& key, const QByteArray& iv, int blockSize, const QByteArray& data, int mode)
{
    CRijndael cipher;
    cipher.setKey(key.constData(), iv.isEmpty() ? nullptr : iv.constData(), key.size(), blockSize);
    QByteArray out(data.size(), '\0');
    cipher.decryptData(data.constData(), out.data(), std::size_t(data.size()), mode);
    return out;
}

// Runs "openssl enc" on input; empty when openssl is missing or fails.
QByteArray openssl(const QStringList& args, const QByteArray& input)
{
    // findExecutable searches PATH and gives an empty string when openssl is absent.
    const QString program = QStandardPaths::findExecutable("openssl");
    if (program.isEmpty())
        return QByteArray();
    QProcess p;
    // "enc" comes first and the cipher options follow it. The input goes in through stdin.
    p.start(program, QStringList {"enc"} << args);
    if (!p.waitForStarted(TestSupport::waitMs()))
        return QByteArray();
    p.write(input);
    // Closing stdin signals the end of input. Without it openssl keeps waiting for more, and
    // waitForFinished times out.
    p.closeWriteChannel();
    // A timeout or a non-zero exit both give an empty result, which the callers then catch through
    // a size or non-empty check.
    if (!p.waitForFinished(TestSupport::waitMs()) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}
} // namespace

// Guards the Rijndael cipher against published values and the openssl command line, the text
// functions around it, and the AES text functions with the key and IV from the settings.
class CipherTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and holds the config.json that useSettings writes.
    // QTemporaryDir removes the directory when the object is destroyed.
    QTemporaryDir m_dir;

    // Writes the given JSON to config.json in m_dir and points the config environment variable at
    // that file for the encryptToHex calls that follow.
    void useSettings(const QByteArray& json)
    {
        const QString path = m_dir.filePath("config.json");
        QVERIFY(TestSupport::writeFile(path, json));
        qputenv("TEVRANO_CONFIG", QFile::encodeName(path));
    }

private slots:
    void initTestCase()
    {
        // isValid is false when the temporary directory could not be created.
        QVERIFY(m_dir.isValid());
        // Several later tests compare against openssl, so a missing executable stops the whole run
        // here.
        QVERIFY2(!QStandardPaths::findExecutable("openssl").isEmpty(), "openssl is needed (scripts/install-deps)");
    }

    // Each row holds a key, a plaintext and the expected ciphertext. The test takes the block size
    // from the plaintext's length.
    void matchesPublishedBlockValues_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        // FIPS-197 appendix C.
        const QByteArray fipsPlain = hex("00112233445566778899aabbccddeeff");
        QTest::newRow("AES-128") << hex("000102030405060708090a0b0c0d0e0f") << fipsPlain
                                 << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("AES-192") << hex("000102030405060708090a0b0c0d0e0f1011121314151617") << fipsPlain
                                 << hex("dda97ca4864cdfe06eaf70a0ec0d7191");
        QTest::newRow("AES-256") << hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f") << fipsPlain
                                 << hex("8ea2b7ca516745bfeafc49904b496089");
        // The Rijndael values for every block and key size (key and input cut to the sizes).
        const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe");
        // Each row cuts key and plain to its own sizes with left(). For example, block 24 key 16
        // uses the first 24 plaintext bytes and the first 16 key bytes.
        const QByteArray plain = hex("3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8");
        // Sizes are in bytes: block is 16, 24 or 32, and key is 16, 24 or 32, giving all nine
        // combinations.
        const struct
        {
            int block;
            int key;
            const char* cipher;
        } rows[] = {
            {16, 16, "3925841d02dc09fbdc118597196a0b32"},
            {16, 24, "f9fb29aefc384a250340d833b87ebc00"},
            {16, 32, "1a6e6c2c662e7da6501ffb62bc9e93f3"},
            {24, 16, "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
            {24, 24, "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
            {24, 32, "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
            {32, 16, "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
            {32, 24, "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
            {32, 32, "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
        };
        for (const auto& row : rows) {
            // Row names are in bits, so {24, 32} is named "block 192 key 256".
            QTest::newRow(qPrintable(QString("block %1 key %2").arg(row.block * 8).arg(row.key * 8)))
                << key.left(row.key) << plain.left(row.block) << hex(row.cipher);
        }
    }
    void matchesPublishedBlockValues()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        const int blockSize = plain.size();
        CRijndael rijndael;
        // nullptr IV, because single-block calls do not chain.
        QVERIFY(rijndael.setKey(key.constData(), nullptr, key.size(), blockSize));
        QByteArray out(blockSize, '\0');
        // encryptOneBlock goes around the mode handling and checks the bare block transform.
        rijndael.encryptOneBlock(plain.constData(), out.data());
        QCOMPARE(out.toHex(), cipher.toHex());
        QByteArray back(blockSize, '\0');
        // Decrypting the fresh output must give back the plaintext, which proves the two
        // transforms are inverses for every size.
        rijndael.decryptOneBlock(out.constData(), back.data());
        QCOMPARE(back.toHex(), plain.toHex());
        // The mode functions give the same in ECB.
        QCOMPARE(encryptBlocks(key, QByteArray(), blockSize, plain, CRijndael::ECB).toHex(), cipher.toHex());
    }

    // The same four-block plaintext, key and IV run through three modes, and each mode has its own
    // expected ciphertext.
    void matchesNistModeValues_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("cipher");
        // NIST SP 800-38A F.1.1, F.2.1, F.3.13 (AES-128).
        QTest::newRow("ECB") << int(CRijndael::ECB)
                             << hex("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                                    "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4");
        QTest::newRow("CBC") << int(CRijndael::CBC)
                             << hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
        QTest::newRow("CFB") << int(CRijndael::CFB)
                             << hex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
                                    "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");
    }
    void matchesNistModeValues()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, cipher);
        // A 16-byte key with a 16-byte block is AES-128.
        const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
        const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
        QCOMPARE(encryptBlocks(key, iv, 16, plain, mode).toHex(), cipher.toHex());
        // Decrypting the expected ciphertext checks the inverse for each mode, including CFB,
        // whose decryption differs from its encryption.
        QCOMPARE(decryptBlocks(key, iv, 16, cipher, mode).toHex(), plain.toHex());
    }

    // The key lengths of 24, 32 and 16 bytes match the openssl cipher names. The ECB key is 16
    // ASCII characters used as raw bytes.
    void matchesOpensslInEveryMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("opensslCipher");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("aes-192-cbc") << int(CRijndael::CBC) << "aes-192-cbc" << QByteArray(24, '\x5c');
        QTest::newRow("aes-256-cfb") << int(CRijndael::CFB) << "aes-256-cfb"
                                     << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
        QTest::newRow("aes-128-ecb") << int(CRijndael::ECB) << "aes-128-ecb" << QByteArray("0123456789abcdef");
    }
    void matchesOpensslInEveryMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, opensslCipher);
        QFETCH(QByteArray, key);
        // 16 ASCII characters used as raw IV bytes, matching the 16-byte block.
        const QByteArray iv = "fedcba9876543210";
        QByteArray plain;
        // 112 bytes make exactly seven blocks, so no padding is needed. Byte i is i*37+11 cut to 8
        // bits; for example, i=7 gives 270, stored as 14.
        for (int i = 0; i < 16 * 7; ++i)
            plain.append(char(i * 37 + 11));
        // -nopad is needed because CRijndael adds no padding. Without it openssl would append a
        // whole block and the sizes would differ. -K takes the key as hex.
        QStringList args {"-" + opensslCipher, "-nopad", "-K", QString::fromLatin1(key.toHex())};
        // ECB uses no IV, so only the chained modes pass one.
        if (mode != CRijndael::ECB)
            args << "-iv" << QString::fromLatin1(iv.toHex());
        const QByteArray expected = openssl(args, plain);
        // Comparing sizes first catches the empty result of a failed openssl run before the byte
        // comparison.
        QCOMPARE(expected.size(), plain.size());
        QCOMPARE(encryptBlocks(key, iv, 16, plain, mode).toHex(), expected.toHex());
        QCOMPARE(decryptBlocks(key, iv, 16, expected, mode).toHex(), plain.toHex());
    }

    // Chain state lives in the CRijndael object across encryptData calls. Encrypting 16 bytes and
    // then 32 bytes gives the same 48 bytes as one call, so one object must carry one message from
    // start to end.
    void chainCarriesOverBetweenCalls()
    {
        const QByteArray key(16, 'k');
        const QByteArray iv(16, 'i');
        const QByteArray plain(48, 'p');
        // The reference: a fresh object encrypts all 48 bytes in one call.
        const QByteArray whole = encryptBlocks(key, iv, 16, plain, CRijndael::CBC);

        CRijndael cipher;
        cipher.setKey(key.constData(), iv.constData(), 16, 16);
        QByteArray pieces(48, '\0');
        cipher.encryptData(plain.constData(), pieces.data(), 16, CRijndael::CBC);
        // The second call continues from the last ciphertext block of the first call instead of
        // starting again from the IV.
        cipher.encryptData(plain.constData() + 16, pieces.data() + 16, 32, CRijndael::CBC);
        QCOMPARE(pieces.toHex(), whole.toHex());
    }

    // 40 bytes with 32-byte blocks: one full block is encrypted and the 8-byte tail is not
    // written, which the '#' fill makes visible.
    void leavesAPartialBlockUntouched()
    {
        const QByteArray key(32, 'k');
        CRijndael cipher;
        cipher.setKey(key.constData(), nullptr, 32, 32);
        const QByteArray plain(40, 'p');
        QByteArray out(40, '#');
        cipher.encryptData(plain.constData(), out.data(), 40, CRijndael::ECB);
        QVERIFY(out.left(32) != QByteArray(32, '#'));
        QCOMPARE(out.mid(32), QByteArray(8, '#'));
    }

    void worksInPlace()
    {
        const QByteArray key(24, 'k');
        const QByteArray iv(24, 'v');
        const QByteArray plain(72, 'x');
        // All three modes have to work when input and output are the same buffer: 72 bytes is
        // three 24-byte blocks.
        for (int mode : {int(CRijndael::ECB), int(CRijndael::CBC), int(CRijndael::CFB)}) {
            QByteArray buffer = encryptBlocks(key, iv, 24, plain, mode);
            CRijndael cipher;
            cipher.setKey(key.constData(), iv.constData(), 24, 24);
            // The same pointer serves as source and destination.
            cipher.decryptData(buffer.constData(), buffer.data(), std::size_t(buffer.size()), mode);
            QCOMPARE(buffer, plain);
        }
    }

    // setKey refuses a 20-byte key, an 8-byte block and a null key. After these failures
    // encryptData writes nothing, so out stays all '#'.
    void refusesUnsupportedSizes()
    {
        const QByteArray key(32, 'k');
        CRijndael cipher;
        QVERIFY(!cipher.setKey(key.constData(), nullptr, 20, 16));
        QVERIFY(!cipher.setKey(key.constData(), nullptr, 16, 8));
        QVERIFY(!cipher.setKey(nullptr, nullptr, 16, 16));
        QByteArray out(16, '#');
        cipher.encryptData(key.constData(), out.data(), 16, CRijndael::ECB);
        QCOMPARE(out, QByteArray(16, '#'));
    }

    // byteToHex writes two upper-case digits and a terminator, so it needs 3 chars. bytesToHex
    // writes 2n digits and a terminator, so it needs 9 chars for 4 bytes. hexToByte does not read
    // lower-case letters: "4a" gives 4, and only the '4' counts. An empty string gives 0 and
    // overwrites the earlier 0xEE.
    void convertsHex()
    {
        char two[3];
        byteToHex(0xAB, two);
        QCOMPARE(QByteArray(two), QByteArray("AB"));
        char text[9];
        bytesToHex("\x00\x1f\xab\xff", text, 4);
        QCOMPARE(QByteArray(text), QByteArray("001FABFF"));

        unsigned char byte = 0xEE;
        hexToByte("4a", byte);
        QCOMPARE(int(byte), 4);
        hexToByte("4A", byte);
        QCOMPARE(int(byte), 0x4A);
        hexToByte("", byte);
        QCOMPARE(int(byte), 0);

        char out[4] = {'#', '#', '#', '#'};
        // The string holds two bytes, but the length is 4: the two bytes are decoded and the last
        // two are set to zero instead of being left as '#'.
        hexToBytes("0A1B", out, 4);
        QCOMPARE(QByteArray(out, 4), QByteArray("\x0A\x1B\x00\x00", 4));
    }

    // padPkcs7 rounds up to the next multiple of 16 and always adds at least one byte, then writes
    // a zero after the padding. "abc" gets 13 bytes of 0x0d for 16 in all; 16 'a' get a whole
    // extra block of 0x10 for 32.
    void padsWithPkcs7()
    {
        char buffer[40];
        std::memset(buffer, 'z', sizeof buffer);
        // Filling with 'z' first shows exactly what padPkcs7 wrote, including the zero after the
        // padding.
        buffer[39] = '\0';
        QCOMPARE(padPkcs7("abc", buffer, sizeof buffer), 16);
        QCOMPARE(QByteArray(buffer, 17), QByteArray("abc") + QByteArray(13, '\x0d') + QByteArray(1, '\0'));

        QCOMPARE(padPkcs7(std::string(16, 'a'), buffer, sizeof buffer), 32);
        QCOMPARE(QByteArray(buffer + 16, 17), QByteArray(16, '\x10') + QByteArray(1, '\0'));

        // The text ends at its first zero byte.
        QCOMPARE(padPkcs7(std::string("ab\0cd", 5), buffer, sizeof buffer), 16);
        // "ab\0cd" is treated as "ab": 2 bytes plus 14 bytes of 0x0e.
        QCOMPARE(QByteArray(buffer, 3), QByteArray("ab\x0e"));

        char small[16] = {};
        // Padding "abc" takes 16 bytes plus the terminator, which is 17, more than the 16
        // available, so the result is -1.
        QCOMPARE(padPkcs7("abc", small, sizeof small), -1);
    }

    // cipherBase64Encode must match StringHelper::base64Encode for lengths 0, 1 and 2 and for
    // binary bytes, and cipherBase64Decode must reverse it. Decoding stops at the first character
    // outside the alphabet, so "Zm9v!YmFy" gives "foo".
    void base64CopyMatchesStringHelper()
    {
        for (const QByteArray& raw : {QByteArray(), QByteArray("f"), QByteArray("fo"), QByteArray("\xff\x00\x80", 3)}) {
            const std::string encoded
                = cipherBase64Encode(reinterpret_cast<const unsigned char*>(raw.constData()), std::size_t(raw.size()));
            QCOMPARE(encoded, StringHelper::base64Encode(std::string(raw.constData(), std::size_t(raw.size()))));
            QCOMPARE(cipherBase64Decode(encoded), std::string(raw.constData(), std::size_t(raw.size())));
        }
        QCOMPARE(cipherBase64Decode("Zm9v!YmFy"), std::string("foo"));
    }

    // key is what aesEncryptBase64 receives, and fullKey is the 32-byte key openssl gets. A short
    // key is filled with '0' characters ("abcde" plus 27 of them is 32), a long key is cut to 32,
    // and an empty key becomes 32 '0' characters.
    void base64AesMatchesOpenssl_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("fullKey");
        const QByteArray key32 = "0123456789abcdefghijklmnopqrstuv";
        QTest::newRow("empty text") << QByteArray() << key32 << key32;
        QTest::newRow("15 bytes") << QByteArray("fifteen bytes!!") << key32 << key32;
        QTest::newRow("16 bytes") << QByteArray("sixteen bytes!!!") << key32 << key32;
        QTest::newRow("chinese") << QByteArray("打印机驱动") << key32 << key32;
        QTest::newRow("short key filled with 0")
            << QByteArray("text") << QByteArray("abcde") << QByteArray("abcde") + QByteArray(27, '0');
        QTest::newRow("long key cut") << QByteArray("text") << key32 + "EXTRA" << key32;
        QTest::newRow("empty key") << QByteArray("text") << QByteArray() << QByteArray(32, '0');
    }
    void base64AesMatchesOpenssl()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, fullKey);
        // openssl applies its default PKCS#7 padding here. -A keeps the base64 on one line, and
        // trimmed() drops the newline openssl adds.
        const QByteArray expected
            = openssl({"-aes-256-ecb", "-K", QString::fromLatin1(fullKey.toHex()), "-base64", "-A"}, text).trimmed();
        // Empty output means openssl failed; an empty text still encrypts to one padding block.
        QVERIFY(!expected.isEmpty());
        const std::string encrypted = StringHelper::aesEncryptBase64(text.toStdString(), key.constData());
        QCOMPARE(QByteArray::fromStdString(encrypted), expected);
        QCOMPARE(
            QByteArray::fromStdString(StringHelper::aesDecryptBase64(expected.toStdString(), key.constData())), text);
    }

    // An empty text still gives one full padding block: 16 bytes in base64 is 24 characters.
    // Decrypting it with the filled key "key" plus 29 '0' shows 16 bytes of 0x10.
    void emptyTextEncryptsToOnePaddingBlock()
    {
        const std::string encrypted = StringHelper::aesEncryptBase64("", "key");
        QCOMPARE(encrypted.size(), std::size_t(24));
        CRijndael cipher;
        const std::string key = std::string("key") + std::string(29, '0');
        cipher.setKey(key.data(), nullptr, 32, 16);
        char block[16];
        cipher.decryptData(StringHelper::base64Decode(encrypted).data(), block, 16, CRijndael::ECB);
        QCOMPARE(QByteArray(block, 16), QByteArray(16, '\x10'));
    }

    // Empty input, text that is not base64, and 15 bytes (not a whole block) all give an empty
    // string. A wrong key or a null key gives some other bytes instead of failing.
    void base64AesDecryptRefusesBadInput()
    {
        QCOMPARE(StringHelper::aesDecryptBase64("", "k"), std::string());
        QCOMPARE(StringHelper::aesDecryptBase64("!!!!", "k"), std::string());
        QCOMPARE(StringHelper::aesDecryptBase64(StringHelper::base64Encode(std::string(15, 'x')), "k"), std::string());
        // A wrong key gives bytes, not a failure.
        const std::string encrypted = StringHelper::aesEncryptBase64("secret text", "right");
        QVERIFY(StringHelper::aesDecryptBase64(encrypted, "wrong") != "secret text");
        QVERIFY(StringHelper::aesDecryptBase64(encrypted, nullptr) != "secret text");
    }

    // The last byte n removes n bytes when it is 1 to 16. A value of 0, more than 16, or 0x80 and
    // above keeps all 16. The bytes before it are not checked: the row with 3 removes 3 bytes even
    // though the others are 'a'.
    void base64AesKeepsEverythingWhenLastByteIsNoPadding_data()
    {
        QTest::addColumn<int>("lastByte");
        QTest::addColumn<int>("kept");
        QTest::newRow("padding 3") << 3 << 13;
        QTest::newRow("zero") << 0 << 16;
        QTest::newRow("16 removes all") << 16 << 0;
        QTest::newRow("beyond the length") << 17 << 16;
        QTest::newRow("negative as signed") << 0x90 << 16;
    }
    void base64AesKeepsEverythingWhenLastByteIsNoPadding()
    {
        QFETCH(int, lastByte);
        QFETCH(int, kept);
        QByteArray plain(16, 'a');
        // char(0x90) is negative where char is signed, and the row checks it is not taken as a
        // removal count.
        plain[15] = char(lastByte);
        // The key aesDecryptBase64 builds from "k": one 'k' followed by 31 '0' characters.
        const QByteArray key = QByteArray("k") + QByteArray(31, '0');
        // Raw ECB with no padding, so the test chooses the last plaintext byte freely.
        const QByteArray block = encryptBlocks(key, QByteArray(), 16, plain, CRijndael::ECB);
        const std::string text = StringHelper::base64Encode(std::string(block.constData(), 16));
        QCOMPARE(int(StringHelper::aesDecryptBase64(text, "k").size()), kept);
    }

    // Two upper-case hex digits per byte of padded ciphertext: 0 bytes pad to 16 (32 digits), 16
    // pad to 32 (64), and 143 pad to 144 (288). The four Chinese characters are 12 UTF-8 bytes,
    // which pad to 16 (32 digits).
    void hexAesMatchesOpensslWithTheShippedSettings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("digits");
        QTest::newRow("empty") << QByteArray() << 32;
        QTest::newRow("15 bytes") << QByteArray(15, 'a') << 32;
        QTest::newRow("16 bytes") << QByteArray(16, 'b') << 64;
        QTest::newRow("143 bytes, the most") << QByteArray(143, 'c') << 288;
        QTest::newRow("chinese") << QByteArray("驱动安装") << 32;
    }
    void hexAesMatchesOpensslWithTheShippedSettings()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, digits);
        // The shipped settings from the source tree. The first two checks prove they still hold
        // the expected key and IV.
        qputenv("TEVRANO_CONFIG", QFile::encodeName(TestSupport::sourceDir() + "/resources/config.json"));
        QCOMPARE(AppConfig::getString("cipherKey"), QString::fromLatin1(kShippedKey));
        QCOMPARE(AppConfig::getString("cipherIv"), QString::fromLatin1(kShippedIv));

        std::string out;
        encryptToHex(text.toStdString(), out);
        QCOMPARE(int(out.size()), digits);
        // aes-192-cbc with openssl's default padding. -K takes the shipped hex digits as they
        // stand, while the IV text is hex-encoded.
        const QByteArray expected = openssl(
            {"-aes-192-cbc", "-K", kShippedKey, "-iv", QString::fromLatin1(QByteArray(kShippedIv).toHex())}, text);
        // encryptToHex writes upper-case hex, so openssl's output is upper-cased before the
        // comparison.
        QCOMPARE(QByteArray::fromStdString(out), expected.toHex().toUpper());
    }

    // A text of 144 bytes or more clears out, even when out already held "previous". Text after
    // the first zero byte is ignored, so "abc\0" followed by 200 'y' encrypts like "abc".
    void hexAesRefusesTooLongText()
    {
        qputenv("TEVRANO_CONFIG", QFile::encodeName(TestSupport::sourceDir() + "/resources/config.json"));
        std::string out = "previous";
        encryptToHex(std::string(144, 'x'), out);
        QCOMPARE(out, std::string());
        encryptToHex(std::string(100000, 'x'), out);
        QCOMPARE(out, std::string());
        // Only the text up to its first zero byte counts.
        std::string cut;
        encryptToHex(std::string("abc\0", 4) + std::string(200, 'y'), cut);
        std::string plain;
        encryptToHex("abc", plain);
        QCOMPARE(cut, plain);
    }

    // The IV "0000000000000000" is 16 ASCII '0' characters, so openssl receives it hex-encoded as
    // sixteen 30 bytes, not as zero bytes.
    void hexAesFollowsTheSettings()
    {
        useSettings(
            json("{'cipherKey': '000102030405060708090a0b0c0d0e0f1011121314151617', 'cipherIv': '0000000000000000'}"));
        std::string out;
        encryptToHex("settings", out);
        const QByteArray expected = openssl({"-aes-192-cbc", "-K", "000102030405060708090a0b0c0d0e0f1011121314151617",
                                                "-iv", QString::fromLatin1(QByteArray("0000000000000000").toHex())},
            "settings");
        QCOMPARE(QByteArray::fromStdString(out), expected.toHex().toUpper());
    }

    // With unusable settings, encryptToHex writes a message into out instead of hex. A missing
    // key, a key that is not hex, and a file that is not JSON all give the cipherKey message; a
    // short IV gives the cipherIv message.
    void hexAesReportsMissingSettings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("no key") << (json("{'cipherIv': '9182736455463728'}"))
                                << "setting cipherKey must be 48 hex digits";
        QTest::newRow("key not hex") << (json("{'cipherKey': 'XYZ', 'cipherIv': '9182736455463728'}"))
                                     << "setting cipherKey must be 48 hex digits";
        QTest::newRow("short iv") << (json("{'cipherKey': '7A3C9E1B5D8F2A4C6E0B9D7F1A3C5E8B2D4F6A0C9E7B1D35',"
                                           " 'cipherIv': '918273'}"))
                                  << "setting cipherIv must be 16 characters";
        QTest::newRow("not json") << QByteArray("{broken") << "setting cipherKey must be 48 hex digits";
    }
    void hexAesReportsMissingSettings()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        useSettings(json);
        std::string out;
        encryptToHex("text", out);
        QCOMPARE(QString::fromStdString(out), message);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(CipherTest)
#include "tst_cipher.moc"
