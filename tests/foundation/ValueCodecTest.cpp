#include "foundation/ValueCodec.h"
#include "foundation/Crc32.h"
#include "foundation/KeyValueList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

using namespace foundation;

namespace {

std::uint32_t LengthField(const std::string& encoded) {
    std::uint32_t n = 0;
    std::memcpy(&n, encoded.data(), 4); // little-endian host
    return n;
}

} // namespace

TEST(ValueCodec, RoundTripsEveryByteValueAndKeepsTheLengthInTheClear) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(DecodeValue(EncodeValue(one)), one) << b;
        all += one;
    }
    // Longer than the table, so every table position meets every byte value.
    std::string big;
    for (int i = 0; i < 241 * 256 + 17; ++i)
        big += static_cast<char>((i * 7 + i / 241) & 0xFF);
    for (const std::string& plain : {all, big, std::string(300000, '\0')}) {
        std::string encoded = EncodeValue(plain);
        EXPECT_EQ(LengthField(encoded), plain.size());
        EXPECT_EQ(DecodeValue(encoded), plain);
        // The body is one zlib stream of the scrambled bytes: a plain zlib inflate shows them.
        std::string inflated(plain.size(), '\0');
        uLongf size = static_cast<uLongf>(inflated.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                             reinterpret_cast<const Bytef*>(encoded.data() + 4), encoded.size() - 4),
                  Z_OK);
        ScrambleBytes(inflated.data(), inflated.size());
        EXPECT_EQ(inflated, plain);
    }
    EXPECT_EQ(DecodeString(EncodeString("Плитка «Опус» 30×60")), "Плитка «Опус» 30?60");
    EXPECT_EQ(EncodeString("Ё").size() > 4, true);
    EXPECT_EQ(DecodeValue(EncodeString("Ё")), "\xA8"); // stored in Windows-1251
    EXPECT_EQ(DecodeDouble(EncodeDouble(-1234.5678)), -1234.5678);
}

TEST(ValueCodec, EmptyShortAndOddSizedValues) {
    EXPECT_EQ(EncodeString(""), "");
    EXPECT_EQ(EncodeValue(""), "");
    EXPECT_EQ(DecodeString(""), "");
    EXPECT_EQ(DecodeValue("\x05\x00\x00"), "");
    EXPECT_EQ(DecodeValue(std::string("\x05\x00\x00\x00", 4)), "");
    EXPECT_EQ(DecodeDouble(EncodeValue("abcd")), 0);      // 4 bytes, not 8
    EXPECT_EQ(DecodeDouble(EncodeValue("abcdefghi")), 0); // 9 bytes
    EXPECT_EQ(DecodeDouble(""), 0);
    // A length of zero or below gives nothing, whatever follows.
    std::string body = EncodeValue("hello").substr(4);
    EXPECT_EQ(DecodeValue(std::string("\0\0\0\0", 4) + body), "");
    EXPECT_EQ(DecodeValue(std::string("\xFF\xFF\xFF\xFF", 4) + body), "");
    // A length below the inflated size takes exactly that many bytes.
    EXPECT_EQ(DecodeValue(std::string("\x03\0\0\0", 4) + body), "hel");
}

TEST(ValueCodec, DamagedDataFailsCleanlyWithinTheInput) {
    std::string plain(5000, 'x');
    for (int i = 0; i < 5000; ++i)
        plain[static_cast<std::size_t>(i)] = static_cast<char>(i * 31);
    const std::string good = EncodeValue(plain);
    // Every truncation: an error or (for the length alone) nothing, never a read past the end.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        std::string shortened = good.substr(0, cut);
        if (cut <= 4) {
            EXPECT_EQ(DecodeValue(shortened), "");
        } else if (cut + 8 > good.size()) {
            // Only the stream's tail (end code, checksum) is missing: exactly n bytes are read, so
            // the whole value may already be there; a partial value is never returned.
            try {
                EXPECT_EQ(DecodeValue(shortened), plain) << cut;
            } catch (const ECodecError&) {}
        } else {
            EXPECT_THROW(DecodeValue(shortened), ECodecError) << cut;
        }
    }
    // Flipped bytes in the body: damaged data throws or (rarely) inflates to other bytes.
    for (std::size_t at = 4; at < good.size(); at += 97) {
        std::string damaged = good;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        try {
            std::string out = DecodeValue(damaged);
            EXPECT_EQ(out.size(), plain.size());
        } catch (const ECodecError&) {}
    }
    // A forged huge length with a tiny body: an error, not a 2 GB allocation.
    std::string forged = std::string("\xFF\xFF\xFF\x7F", 4) + good.substr(4);
    EXPECT_THROW(DecodeValue(forged), ECodecError);
    EXPECT_THROW(DecodeValue(std::string("\x10\0\0\0garbage!", 12)), ECodecError);
}

TEST(ValueCodec, ScrambledIntegers) {
    for (std::int32_t x : {0, 1, -1, 123456789, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(UnscrambleInteger(ScrambleInteger(x)), x);
        EXPECT_EQ(static_cast<std::uint32_t>(ScrambleInteger(x)) ^ static_cast<std::uint32_t>(x),
                  ScrambleWord());
    }
    EXPECT_EQ(ScrambleWord(), 0x1D137528u); // the table's first four bytes, little-endian
}

TEST(Crc32, CheckValueChainingAndZlibAgreement) {
    const char* digits = "123456789";
    EXPECT_EQ(~Crc32Update(0xFFFFFFFF, digits, 9), 0xCBF43926u);
    std::uint32_t chained = Crc32Update(0xFFFFFFFF, digits, 4);
    chained = Crc32Update(chained, digits + 4, 5);
    EXPECT_EQ(~chained, 0xCBF43926u);
    EXPECT_EQ(Crc32Update(0x1234, digits, 0), 0x1234u);
    std::string data(10000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * i);
    EXPECT_EQ(~Crc32Update(0xFFFFFFFF, data.data(), data.size()),
              crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

TEST(KeyValueList, CanonicalTextAndParsingRules) {
    struct Case {
        const char* text;
        const char* canonical;
    };
    const Case cases[] = {
        {"B=1;A=2;", "A=2;B=1;"},
        {"A=1;A=2", "A=2;"},     // the last value wins
        {"junk;X=1;;", "X=1;"},  // pieces without "=" are skipped
        {"=v;k=", "=v;k=;"},     // empty key, empty value
        {"a=1;A=2", "A=2;a=1;"}, // case matters
        {"k=a=b", "k=a=b;"},     // value after the first "="
        {"", ""},
        {"SHADOWS=1;FOG=0;ALPHA=1", "ALPHA=1;FOG=0;SHADOWS=1;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseKeyValueList(c.text).ToText(), c.canonical) << c.text;
        EXPECT_EQ(ParseKeyValueList(ParseKeyValueList(c.text).ToText()).ToText(), c.canonical);
    }
    TKeyValueList list("b=2;a=1");
    int index = -1;
    EXPECT_TRUE(list.Find("b", index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list.GetKey(index), "b");
    EXPECT_EQ(list.GetValue(index), "2");
    EXPECT_FALSE(list.Find("aa", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("0", index));
    EXPECT_EQ(index, 0);
}

TEST(KeyValueList, GrowthSteps) {
    TKeyValueList list;
    std::vector<int> capacities;
    for (int i = 0; i < 120; ++i) {
        int before = list.Capacity();
        list.SetValue(std::string("k").append(std::to_string(1000 + i)), "v");
        if (list.Capacity() != before) capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
    EXPECT_EQ(list.Count(), 120);
}
