// The conversion table between VARIANTs and bus values, both ways, through a
// real server: Take_<sig> reports what arrived, Give_<sig> sends a fixed value.
#include "AutomationWorld.h"

#include "com/ArrayLimits.h"

using namespace com;
using namespace automationtest;

namespace {

class ConversionTable : public AutomationWorld {
protected:
    // The base SetUp must run first, so the bus exists before the standin is registered and
    // created; a null object ends the test at the fatal assertion, because every case calls into
    // it.
    void SetUp() override
    {
        AutomationWorld::SetUp();
        registerStandin("Test.Standin", "{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B60}", "org.tolvan.Test.Standin");
        object = createObject("Test.Standin");
        ASSERT_TRUE(object);
    }

    // What the server saw, or the failure as "hr=<hex>".
    std::string take(const std::string& signature, const VARIANT& value)
    {
        // The method name is "Take_" plus the signature, widened one char at a time, which holds
        // for the ASCII signatures used here; the value is the only argument.
        const CallResult result = call(object.get(), u"Take_" + std::u16string(signature.begin(), signature.end()), {value});
        // A failed call becomes "hr=" followed by eight lowercase hex digits, so it can be
        // compared with kMismatch.
        if (FAILED(result.hr)) {
            char text[16];
            std::snprintf(text, sizeof text, "hr=%08x", unsigned(result.hr));
            return text;
        }
        // On success the server's report is a BSTR; dropping the five characters of "BSTR:" leaves
        // text such as "i -5".
        return describe(result.value).substr(5);  // without "BSTR:"
    }

    ComPtr<IDispatch> object;
};

// A zero-based VT_BSTR vector for the "as" and "ao" cases; each temporary BSTR is freed right
// after it is put into the array.
VARIANT strings(std::vector<std::u16string> values)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, ULONG(values.size()));
    for (LONG i = 0; i < LONG(values.size()); ++i) {
        BSTR text = SysAllocString(values[std::size_t(i)]);
        SafeArrayPutElement(array, &i, text);
        SysFreeString(text);
    }
    return VARIANT::fromArray(array);
}

VARIANT booleans(std::vector<VARIANT_BOOL> values)
{
    // Elements are kept as given, so in {1, 0, VARIANT_TRUE} the values 1 and -1 stay distinct;
    // the table expects both to arrive as true.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BOOL, 0, ULONG(values.size()));
    for (LONG i = 0; i < LONG(values.size()); ++i)
        SafeArrayPutElement(array, &i, &values[std::size_t(i)]);
    return VARIANT::fromArray(array);
}

VARIANT variants(std::vector<VARIANT> values)
{
    // A VT_VARIANT vector lets one array mix element types, as the "v", "ai" and "av" cases need.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(values.size()));
    for (LONG i = 0; i < LONG(values.size()); ++i)
        SafeArrayPutElement(array, &i, &values[std::size_t(i)]);
    return VARIANT::fromArray(array);
}

// The failure text take() produces for the refusal the table expects from values that do not fit.
const std::string kMismatch = "hr=80020005";

} // namespace

TEST_F(ConversionTable, ArgumentsConvertToTheMethodsSignature)
{
    // Each case holds a method signature, the argument, and either the server's report or
    // kMismatch.
    struct Case {
        std::string signature;
        VARIANT value;
        std::string seen;
    };
    // Values are accepted only when they fit exactly: R8 5.0 reaches "i" as 5, while 2.5 and 3e9
    // are refused. An EMPTY argument gives the type's zero or empty value, except for "v" and
    // inside "av". Strings and booleans never convert to numbers, and numbers never convert to
    // them.
    const Case cases[] = {
        {"i", VARIANT::fromI4(-5), "i -5"},
        {"i", VARIANT::fromR8(5.0), "i 5"},
        {"i", VARIANT::fromR8(2.5), kMismatch},
        {"i", VARIANT::fromR8(3e9), kMismatch},
        {"i", VARIANT(), "i 0"},
        {"i", VARIANT::fromBool(1), kMismatch},
        {"i", VARIANT::fromString(u"7"), kMismatch},
        {"u", VARIANT::fromR8(4e9), "u 4000000000"},
        {"u", VARIANT::fromI4(-1), kMismatch},
        {"y", VARIANT::fromI4(255), "y 255"},
        {"y", VARIANT::fromI4(256), kMismatch},
        {"n", VARIANT::fromI4(-32768), "n -32768"},
        {"q", VARIANT::fromI4(65536), kMismatch},
        {"x", VARIANT::fromR8(1099511627776.0), "x 1099511627776"},
        {"t", VARIANT::fromR8(-1), kMismatch},
        {"d", VARIANT::fromI4(7), "d 7"},
        {"d", VARIANT::fromR8(0.1), "d 0.10000000000000001"},
        {"s", VARIANT::fromString(u"站点 \"a\""), "s \"站点 \"a\"\""},
        {"s", VARIANT(), "s \"\""},
        {"s", VARIANT::fromI4(1), kMismatch},
        {"o", VARIANT::fromString(u"/a/b_1"), "o /a/b_1"},
        {"o", VARIANT::fromString(u"a/b"), kMismatch},
        {"b", VARIANT::fromBool(1), "b true"},
        {"b", VARIANT::fromBool(VARIANT_TRUE), "b true"},
        {"b", VARIANT(), "b false"},
        {"b", VARIANT::fromI4(1), kMismatch},
        {"v", VARIANT::fromI4(5), "v <i:5>"},
        {"v", VARIANT::fromR8(0.5), "v <d:0.5>"},
        {"v", VARIANT::fromString(u"x"), "v <s:\"x\">"},
        {"v", VARIANT::fromBool(0), "v <b:false>"},
        {"v", i4Vector({1, 2}), "v <ai:[1,2]>"},
        {"v", i4Matrix({{1, 2}, {3, 4}}), "v <aai:[[1,2],[3,4]]>"},
        {"v", variants({VARIANT::fromI4(1), VARIANT::fromString(u"x")}), "v <av:[<i:1>,<s:\"x\">]>"},
        {"v", VARIANT(), kMismatch},
        {"ai", i4Vector({1, -2}), "ai [1,-2]"},
        {"ai", r8Vector({1, 2}), "ai [1,2]"},
        {"ai", r8Vector({1, 2.5}), kMismatch},
        {"ai", VARIANT(), "ai []"},
        {"ai", i4Matrix({{1}}), kMismatch},
        {"ai", VARIANT::fromI4(1), kMismatch},
        {"ai", variants({VARIANT::fromI4(1), VARIANT::fromR8(2)}), "ai [1,2]"},
        {"au", i4Vector({-1}), kMismatch},
        {"ad", i4Vector({1, 2}), "ad [1,2]"},
        {"as", strings({u"a", u"乙"}), "as [\"a\",\"乙\"]"},
        {"ab", booleans({1, 0, VARIANT_TRUE}), "ab [true,false,true]"},
        {"ay", i4Vector({1, 255}), "ay [1,255]"},
        {"ao", strings({u"/a", u"/b"}), "ao [/a,/b]"},
        {"av", variants({VARIANT::fromI4(1), VARIANT::fromBool(1)}), "av [<i:1>,<b:true>]"},
        {"av", variants({VARIANT()}), kMismatch},
        {"aai", i4Matrix({{1, 2, 3}, {4, 5, 6}}), "aai [[1,2,3],[4,5,6]]"},
        {"aai", i4Vector({1}), kMismatch},
        {"aad", i4Matrix({{1}, {2}}), "aad [[1],[2]]"},
        {"aai", VARIANT(), "aai []"},
        {"dict", VARIANT::fromI4(1), kMismatch},
    };
    // Every case is checked even after one fails; the message names the signature and the argument
    // as describe() prints it.
    for (const Case& c : cases)
        EXPECT_EQ(take(c.signature, c.value), c.seen) << c.signature << " from " << describe(c.value);
}

TEST_F(ConversionTable, ResultsConvertToTheirVariants)
{
    // Unsigned 32-bit and signed 64-bit results ("u", "x", "au") come back as R8, "t" as I4, an
    // object path as DISPATCH, and dict and struct results as EMPTY.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"i", "I4:-7"},
        {u"n", "I4:-3"},
        {u"q", "I4:65535"},
        {u"y", "I4:200"},
        {u"u", "R8:4e+09"},
        {u"x", "R8:1.09951e+12"},
        {u"t", "I4:7"},
        {u"d", "R8:2.5"},
        {u"s", "BSTR:文字"},
        {u"o", "DISPATCH"},
        {u"b", "BOOL:-1"},
        {u"v", "I4:5"},
        {u"ai", "I4[1,2,3]"},
        {u"au", "R8[1,4e+09]"},
        {u"ad", "R8[0.5,-1]"},
        {u"as", "BSTR[a,乙]"},
        {u"ab", "BOOL[-1,0]"},
        {u"ay", "I4[1,255]"},
        {u"ao", "BSTR[/a,/b]"},
        {u"aai", "I4[[1,2],[3,0],[0,0]]"},
        {u"aas", "BSTR[[a,b],[c,d]]"},
        {u"av", "VARIANT[I4:1,BSTR:x,BOOL:-1,I4[4]]"},
        {u"dict", "EMPTY"},
        {u"struct", "EMPTY"},
    };
    for (const auto& [signature, expected] : cases) {
        const CallResult result = call(object.get(), u"Give_" + signature);
        // Each result is checked both for S_OK and for its describe() text; the message names the
        // signature.
        EXPECT_EQ(result.hr, S_OK);
        EXPECT_EQ(describe(result.value), expected) << std::string(signature.begin(), signature.end());
    }
    // An object result is a proxy for the object at that path of the same server.
    const CallResult other = call(object.get(), u"Give_o");
    // The fatal assertion stops the test before pdispVal is used when the result is not an object.
    ASSERT_EQ(other.value.vt, VT_DISPATCH);
    EXPECT_EQ(call(other.value.pdispVal, u"Pid").hr, DISP_E_UNKNOWNNAME);  // nothing lives there
}

TEST_F(ConversionTable, ArraysBeyondTheLimitsAreRefusedBeforeTheyAreSent)
{
    // kMaxArrayElements + 1 elements of one byte would be 16 MiB on the bus.
    SAFEARRAY* big = SafeArrayCreateVector(VT_UI1, 0, ULONG(kMaxArrayElements + 1));
    // Creating the oversize array must succeed, or the check below would not reach the limit.
    ASSERT_NE(big, nullptr);
    // Over the limit, take() reports the same failure text as a type mismatch.
    EXPECT_EQ(take("ay", VARIANT::fromArray(big)), kMismatch);
    SAFEARRAY* fits = SafeArrayCreateVector(VT_UI1, 0, 1000);
    // 1000 elements are within the limit; only the first six characters are compared, which expect
    // the signature and a first element of 0.
    EXPECT_EQ(take("ay", VARIANT::fromArray(fits)).substr(0, 6), "ay [0,");
}
