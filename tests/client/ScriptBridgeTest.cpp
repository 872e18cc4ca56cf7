// `external` over the fake engine: the object in every context, the dispatch
// of calls with their value conversions, and the page functions.
#include "ClientHarness.h"

#include "client/script/CefJSHandl.h"
#include "client/script/ScriptCall.h"
#include "client/script/ScriptLanguage.h"
#include "client/script/ScriptValueConversion.h"
#include "shared/WindowTitles.h"

#include <cmath>
#include <filesystem>
#include <limits>

using engine::fake::CallMethod;

namespace {

// Shorthands for single engine values; Int and Double give the engine's separate int and double
// kinds, which the conversions treat differently (VT_I4 against VT_R8).
CefRefPtr<CefV8Value> Int(int value) { return CefV8Value::CreateInt(value); }
CefRefPtr<CefV8Value> Double(double value) { return CefV8Value::CreateDouble(value); }
CefRefPtr<CefV8Value> Text(const char* value) { return CefV8Value::CreateString(CefString(value)); }
CefRefPtr<CefV8Value> Bool(bool value) { return CefV8Value::CreateBool(value); }

// Builds a dense engine array whose element i is the i-th listed value. An empty list gives an
// empty array, which the conversion tests expect to become VT_EMPTY.
CefRefPtr<CefV8Value> Array(std::initializer_list<CefRefPtr<CefV8Value>> elements)
{
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray();
    int index = 0;
    for (const auto& element : elements)
        array->SetValue(index++, element);
    return array;
}

// The elements of a converted array, dimension 1 varying fastest, as text.
std::vector<std::string> elementsOf(const com::VARIANT& value)
{
    std::vector<std::string> texts;
    // A variant without the array flag yields no texts, so a conversion that fell back to VT_EMPTY
    // shows up as an empty list.
    if (!(value.vt & com::VT_ARRAY))
        return texts;
    void* data = nullptr;
    // The data is read as one flat block of SafeArrayElementCount elements across all dimensions,
    // first dimension fastest: rows [1,2] and [3,4] read back as 1, 3, 2, 4.
    com::SafeArrayAccessData(value.parray, &data);
    for (com::ULONG i = 0; i < com::SafeArrayElementCount(value.parray); ++i) {
        // The element type is the variant type with the array flag masked off; any element type
        // other than the four below adds no text.
        switch (value.vt & com::VT_TYPEMASK) {
        case com::VT_I4: texts.push_back(std::to_string(static_cast<com::LONG*>(data)[i])); break;
        // std::to_string prints doubles with six decimals, hence expectations such as "0.500000".
        case com::VT_R8: texts.push_back(std::to_string(static_cast<double*>(data)[i])); break;
        case com::VT_BOOL: texts.push_back(std::to_string(static_cast<com::VARIANT_BOOL*>(data)[i])); break;
        case com::VT_BSTR:
            // Gaps in a ragged row of strings read back as empty text, as the {2, 3} case expects
            // for the positions after "u".
            texts.push_back(CefString(com::BstrView(static_cast<com::BSTR*>(data)[i])).ToString());
            break;
        }
    }
    // The access taken above is released before the texts are returned.
    com::SafeArrayUnaccessData(value.parray);
    return texts;
}

// Lists the element count of each dimension in rgsabound order; the tests expect the outer array's
// count first, as in {800, 20000}.
std::vector<com::ULONG> dimensionsOf(const com::VARIANT& value)
{
    std::vector<com::ULONG> sizes;
    if (value.vt & com::VT_ARRAY) {
        for (const auto& bound : value.parray->rgsabound)
            sizes.push_back(bound.cElements);
    }
    return sizes;
}

// A script value as the page would print it (JSON-like; holes "undefined").
std::string scriptText(const CefRefPtr<CefV8Value>& value)
{
    // A null pointer and undefined both print as undefined, which is how holes below a lower bound
    // appear, e.g. [undefined,10,20,30].
    if (!value || value->IsUndefined())
        return "undefined";
    if (value->IsNull())
        return "null";
    if (value->IsBool())
        return value->GetBoolValue() ? "true" : "false";
    if (value->IsInt())
        return std::to_string(value->GetIntValue());
    // Doubles go through NumberToScriptText, so 0.25 prints as "0.25" rather than with fixed
    // decimals.
    if (value->IsDouble())
        return CefString(NumberToScriptText(value->GetDoubleValue())).ToString();
    if (value->IsString())
        return "\"" + value->GetStringValue().ToString() + "\"";
    if (value->IsArray()) {
        std::string text = "[";
        for (int i = 0; i < value->GetArrayLength(); ++i)
            text += (i ? "," : "") + scriptText(value->GetValue(i));
        return text + "]";
    }
    // Anything not matched above, such as a plain object or a function, prints as "object".
    return "object";
}

} // namespace

// Scalars keep their kind: int becomes VT_I4, double VT_R8, bool VT_BOOL holding 1 or 0, and
// string a UTF-16 BSTR.
TEST(ScriptValues, ConvertByTheFirstMatchingRule)
{
    std::vector<com::SAFEARRAY*> arrays;
    EXPECT_EQ(ScriptToVariant(Int(-7), arrays).lVal, -7);
    EXPECT_EQ(ScriptToVariant(Int(-7), arrays).vt, com::VT_I4);
    EXPECT_EQ(ScriptToVariant(Double(2.5), arrays).vt, com::VT_R8);
    EXPECT_EQ(ScriptToVariant(Double(2.5), arrays).dblVal, 2.5);
    EXPECT_EQ(ScriptToVariant(Bool(true), arrays).boolVal, 1);
    EXPECT_EQ(ScriptToVariant(Bool(false), arrays).boolVal, 0);
    EXPECT_EQ(ScriptToVariant(Bool(false), arrays).vt, com::VT_BOOL);
    const com::VARIANT text = ScriptToVariant(Text("站点"), arrays);
    EXPECT_EQ(text.vt, com::VT_BSTR);
    EXPECT_EQ(com::BstrView(text.bstrVal), u"站点");
    // Undefined, null, plain objects, empty arrays and arrays whose first element is null all give
    // VT_EMPTY.
    for (auto empty : {CefV8Value::CreateUndefined(), CefV8Value::CreateNull(), CefV8Value::CreateObject(),
                       Array({}), Array({CefV8Value::CreateNull()})})
        EXPECT_EQ(ScriptToVariant(empty, arrays).vt, com::VT_EMPTY);
    // None of those conversions recorded a SAFEARRAY, so the caller has nothing to destroy.
    EXPECT_TRUE(arrays.empty());
}

// The first element fixes the element type and whether the result has one or two dimensions; every
// later element is converted to that type.
TEST(ScriptValues, ArraysTakeTheirTypeAndShapeFromTheFirstElement)
{
    struct Case {
        CefRefPtr<CefV8Value> array;
        com::VARTYPE type;
        std::vector<com::ULONG> dimensions;
        std::vector<std::string> elements;  // dimension 1 fastest
    };
    // Worked cases: [1, 2.7] is VT_I4, so 2.7 truncates to 2. Rows of 2 and 3 integers keep the
    // first row's 2 columns and drop the 5. A non-array row such as 9 stays all zeros. Text
    // elements follow script rules: " 0x10 " gives 16, "abc" and null give 0, and 4294967301 wraps
    // to 5. In a bool array "" is false while "0" and an object are true.
    const Case cases[] = {
        {Array({Int(1), Double(2.7)}), com::VT_I4, {2}, {"1", "2"}},
        {Array({Double(0.5), Int(3)}), com::VT_R8, {2}, {"0.500000", "3.000000"}},
        {Array({Text("a"), Text("b")}), com::VT_BSTR, {2}, {"a", "b"}},
        {Array({Bool(true), Bool(false)}), com::VT_BOOL, {2}, {"1", "0"}},
        {Array({Array({Int(1), Int(2)}), Array({Int(3), Int(4), Int(5)})}), com::VT_I4, {2, 2}, {"1", "3", "2", "4"}},
        {Array({Array({Text("x"), Text("y"), Text("z")}), Array({Text("u")})}), com::VT_BSTR, {2, 3},
         {"x", "u", "y", "", "z", ""}},
        {Array({Array({Bool(true)}), Array({Bool(true)})}), com::VT_BOOL, {2, 1}, {"0", "0"}},
        // Later elements are read by the script language's conversions.
        {Array({Int(1), Text("7"), Text(" 0x10 "), Text("abc"), CefV8Value::CreateNull(), Double(4294967301.0)}),
         com::VT_I4, {6}, {"1", "7", "16", "0", "0", "5"}},
        {Array({Double(1.5), Text("2.5"), Bool(true), Array({Int(3)})}), com::VT_R8, {4},
         {"1.500000", "2.500000", "1.000000", "3.000000"}},
        {Array({Text("a"), Int(5), Double(0.1), CefV8Value::CreateNull(), Array({Int(1), Text("b")}), Bool(false)}),
         com::VT_BSTR, {6}, {"a", "5", "0.1", "null", "1,b", "false"}},
        {Array({Bool(false), Int(0), Text(""), Text("0"), CefV8Value::CreateObject()}), com::VT_BOOL, {5},
         {"0", "0", "0", "1", "1"}},
        {Array({Array({Text("x")}), Array({Int(7), Text("y")})}), com::VT_BSTR, {2, 1}, {"x", "7"}},
        {Array({Array({Int(1), Int(2)}), Int(9), Array({Text("3")})}), com::VT_I4, {3, 2}, {"1", "0", "3", "2", "0", "0"}},
    };
    // Each case records into its own vector, so the single-array check below counts only that
    // case's conversion.
    for (const Case& c : cases) {
        std::vector<com::SAFEARRAY*> arrays;
        const com::VARIANT value = ScriptToVariant(c.array, arrays);
        EXPECT_EQ(value.vt, com::VT_ARRAY | c.type);
        EXPECT_EQ(dimensionsOf(value), c.dimensions);
        EXPECT_EQ(elementsOf(value), c.elements);
        // A conversion records exactly one SAFEARRAY, which the caller then owns and must destroy.
        ASSERT_EQ(arrays.size(), 1u);
        EXPECT_NE(arrays[0], value.parray);  // the call's own array, destroyed at its end
        // The recorded array is destroyed here; the returned variant is not cleared separately.
        for (auto* array : arrays)
            com::SafeArrayDestroy(array);
    }
}

// Number to text and text to number follow the script language's own rules, so native code sees
// the values the page would compute.
TEST(ScriptValues, TheScriptLanguagesConversionsGiveWhatThePageWouldGet)
{
    // Shortest digits that round-trip are used, so 0.1 + 0.2 gives 0.30000000000000004. Exponent
    // form starts at 1e21 and below 1e-6, and -0 prints as "0".
    const std::pair<double, const char16_t*> texts[] = {
        {0.1, u"0.1"}, {-0.0, u"0"}, {1e21, u"1e+21"}, {123456789012345680000.0, u"123456789012345680000"},
        {1e-7, u"1e-7"}, {0.000001, u"0.000001"}, {1.5e300, u"1.5e+300"}, {-2.5, u"-2.5"}, {100, u"100"},
        {std::numeric_limits<double>::quiet_NaN(), u"NaN"}, {-std::numeric_limits<double>::infinity(), u"-Infinity"},
        {5e-324, u"5e-324"}, {0.1 + 0.2, u"0.30000000000000004"},
    };
    for (const auto& [number, text] : texts)
        EXPECT_EQ(NumberToScriptText(number), text) << number;

    // Surrounding whitespace is trimmed, including no-break space and line separator, and empty
    // text is 0. The 0x, 0b and 0o prefixes are read, while "007" stays decimal 7. Overflow gives
    // infinity and underflow gives -0.
    const std::pair<const char16_t*, double> numbers[] = {
        {u" 12\t", 12}, {u"", 0}, {u"\u00a0\u2028", 0}, {u"0x1F", 31}, {u"0b101", 5}, {u"0o17", 15}, {u"1e3", 1000},
        {u".5", 0.5}, {u"5.", 5}, {u"-.5e1", -5}, {u"+Infinity", std::numeric_limits<double>::infinity()},
        {u"1e400", std::numeric_limits<double>::infinity()}, {u"-1e-400", -0.0}, {u"007", 7},
    };
    for (const auto& [text, number] : numbers)
        EXPECT_EQ(ScriptTextToNumber(text), number) << CefString(text).ToString();
    // Each of these texts gives NaN: a sign before a hex prefix, a prefix with no digits, a digit
    // separator, a bare exponent, trailing characters or inner spaces.
    for (const char16_t* notANumber : {u"abc", u"-0x1", u"0x", u"1_000", u"1e", u"Infinityx", u"1 2", u"."})
        EXPECT_TRUE(std::isnan(ScriptTextToNumber(notANumber))) << CefString(notANumber).ToString();

    // NumberToInt32 wraps modulo 2^32: 4294967301 = 2^32 + 5 gives 5, and 2^31 gives -2147483648.
    // Fractions truncate toward zero, and infinity gives 0.
    const std::pair<double, int> integers[] = {{4294967301.0, 5}, {-1, -1}, {2147483648.0, -2147483648}, {2.7, 2},
                                               {-2.7, -2}, {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& [number, integer] : integers)
        EXPECT_EQ(NumberToInt32(number), integer) << number;

    EXPECT_EQ(ScriptToText(CefV8Value::CreateUndefined(), 100), u"undefined");
    // Arrays join with commas, null elements become empty text, and nested arrays flatten into the
    // same list.
    EXPECT_EQ(ScriptToText(Array({Int(1), CefV8Value::CreateNull(), Array({Text("a"), Bool(true)})}), 100), u"1,,a,true");
    EXPECT_EQ(ScriptToText(CefV8Value::CreateObject(), 100), u"[object Object]");
    // The second argument caps the length: "abcdef" has 6 characters against a cap of 5, so no
    // text is given at all.
    EXPECT_EQ(ScriptToText(Array({Text("abcdef")}), 5), std::nullopt);
    // A one-element array converts through its text ("7" gives 7), while a plain object's text is
    // not numeric and gives NaN.
    EXPECT_EQ(ScriptToNumber(Array({Text("7")})), 7);
    EXPECT_TRUE(std::isnan(ScriptToNumber(CefV8Value::CreateObject())));
}

TEST(ScriptValues, ArraysBeyondTheLimitsAreRefusedBeforeTheyAreMade)
{
    // 160 KB of page text: a first row of 20 000 integers and 60 000 empty
    // rows would be 60 000 x 20 000 elements, 4.8 GB.
    CefRefPtr<CefV8Value> wide = CefV8Value::CreateArray();
    CefRefPtr<CefV8Value> firstRow = CefV8Value::CreateArray();
    for (int j = 0; j < 20000; ++j)
        firstRow->SetValue(j, Int(1));
    wide->SetValue(0, firstRow);
    for (int i = 1; i < 60000; ++i)
        wide->SetValue(i, CefV8Value::CreateArray());
    std::vector<com::SAFEARRAY*> arrays;
    // The oversized array is refused as VT_EMPTY with nothing recorded, and ScriptArrayToSafeArray
    // alone gives null, so nothing of that size is ever allocated.
    EXPECT_EQ(ScriptToVariant(wide, arrays).vt, com::VT_EMPTY);
    EXPECT_TRUE(arrays.empty());
    EXPECT_EQ(ScriptArrayToSafeArray(wide), nullptr);

    // 800 rows of the same fit (16 M elements at most).
    CefRefPtr<CefV8Value> fits = CefV8Value::CreateArray();
    // The first row reused here makes the bound 800 x 20 000 = 16 000 000 elements.
    fits->SetValue(0, firstRow);
    for (int i = 1; i < 800; ++i)
        fits->SetValue(i, CefV8Value::CreateArray());
    const com::VARIANT matrix = ScriptToVariant(fits, arrays);
    EXPECT_EQ(dimensionsOf(matrix), (std::vector<com::ULONG>{800, 20000}));
    for (auto* array : arrays)
        com::SafeArrayDestroy(array);
    // Cleared after destroying, so the budget test below counts only its own arrays.
    arrays.clear();

    // The arrays of one call share the limit, string characters included:
    // the second 40 MB string array does not fit beside the first.
    const auto bigStrings = [] { return Array({Text(std::string(20 * 1024 * 1024, 'x').c_str())}); };
    // One ArrayBudget is shared by three calls. The first 20 Mi-character string array uses most
    // of it, the second such array is refused, yet a one-integer array still fits, leaving two
    // recorded arrays.
    com::ArrayBudget budget;
    EXPECT_EQ(ScriptToVariant(bigStrings(), arrays, budget).vt, com::VT_ARRAY | com::VT_BSTR);
    EXPECT_EQ(ScriptToVariant(bigStrings(), arrays, budget).vt, com::VT_EMPTY);
    EXPECT_EQ(ScriptToVariant(Array({Int(1)}), arrays, budget).vt, com::VT_ARRAY | com::VT_I4);
    EXPECT_EQ(arrays.size(), 2u);
    for (auto* array : arrays)
        com::SafeArrayDestroy(array);
}

// Results map SAFEARRAY indexes to page indexes as they stand. A lower bound of 1 leaves index 0
// undefined, so an array starting at 20 Mi gives null.
TEST(ScriptValues, MethodResultsFollowTheArrayResultRules)
{
    // Builds a vector from the given lower bound, storing each value as the requested type;
    // nonzero becomes VARIANT_BOOL -1 in bool arrays.
    const auto vector = [](com::VARTYPE type, com::LONG lowerBound, std::vector<double> values) {
        com::SAFEARRAY* array = com::SafeArrayCreateVector(type, lowerBound, com::ULONG(values.size()));
        for (com::LONG i = 0; i < com::LONG(values.size()); ++i) {
            const com::LONG index = lowerBound + i;
            const com::LONG integer = com::LONG(values[std::size_t(i)]);
            const com::VARIANT_BOOL truth = values[std::size_t(i)] != 0 ? -1 : 0;
            if (type == com::VT_I4)
                com::SafeArrayPutElement(array, &index, &integer);
            else if (type == com::VT_BOOL)
                com::SafeArrayPutElement(array, &index, &truth);
            else
                com::SafeArrayPutElement(array, &index, &values[std::size_t(i)]);
        }
        return array;
    };
    // 2 x 3 from (1, 1): element (i, j) = 10 i + j.
    const com::SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 1}};
    // Each bound is {count, lower bound}, so both dimensions start at 1; element (i, j) lands at
    // page index [j][i], as the matrix case's expectation shows.
    com::SAFEARRAY* matrix = com::SafeArrayCreate(com::VT_I4, 2, bounds);
    for (com::LONG i = 1; i <= 2; ++i)
        for (com::LONG j = 1; j <= 3; ++j) {
            const com::LONG indices[2] = {i, j};
            const com::LONG value = 10 * i + j;
            com::SafeArrayPutElement(matrix, indices, &value);
        }
    com::SAFEARRAY* referenced = vector(com::VT_R8, 0, {0.5});
    // The by-reference variant only points at `referenced`, which the test frees itself at the
    // end.
    com::VARIANT byReference;
    byReference.vt = com::VT_ARRAY | com::VT_BYREF | com::VT_R8;
    byReference.pparray = &referenced;
    com::VARIANT nullText;
    // Only the type is set here; the case list expects this BSTR to reach the page as empty text.
    nullText.vt = com::VT_BSTR;

    // VT_EMPTY becomes null. Bool arrays give null elements. VT_VARIANT and VT_I2 arrays give null
    // as a whole. A by-reference array is followed to its elements.
    const std::pair<com::VARIANT, std::string> cases[] = {
        {com::VARIANT::fromI4(5), "5"},
        {com::VARIANT::fromR8(0.25), "0.25"},
        {nullText, "\"\""},
        {com::VARIANT::fromBool(com::VARIANT_TRUE), "true"},
        {com::VARIANT(), "null"},
        {com::VARIANT::fromArray(vector(com::VT_I4, 1, {10, 20, 30})), "[undefined,10,20,30]"},
        {com::VARIANT::fromArray(vector(com::VT_BOOL, 0, {1, 0})), "[null,null]"},
        {com::VARIANT::fromArray(com::SafeArrayCreateVector(com::VT_VARIANT, 0, 2)), "null"},
        {com::VARIANT::fromArray(com::SafeArrayCreateVector(com::VT_I2, 0, 2)), "null"},
        {com::VARIANT::fromArray(matrix), "[undefined,[undefined,11,21],[undefined,12,22],[undefined,13,23]]"},
        {byReference, "[0.5]"},
        {com::VARIANT::fromArray(vector(com::VT_I4, 20 * 1024 * 1024, {1})), "null"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(scriptText(MethodResultToScript(value)), expected);
    com::SafeArrayDestroy(referenced);
}

// VariantToScript accepts any nonzero VARIANT_BOOL as true (both 1 and VARIANT_TRUE). An empty
// variant or an array gives a null pointer instead of a value.
TEST(ScriptValues, ResultsReachThePageAsNumbersTextsAndBooleans)
{
    EXPECT_EQ(VariantToScript(com::VARIANT::fromI4(5))->GetIntValue(), 5);
    EXPECT_EQ(VariantToScript(com::VARIANT::fromR8(0.25))->GetDoubleValue(), 0.25);
    EXPECT_EQ(VariantToScript(com::VARIANT::fromString(u"好"))->GetStringValue().ToString16(), u"好");
    EXPECT_TRUE(VariantToScript(com::VARIANT::fromBool(1))->GetBoolValue());
    EXPECT_TRUE(VariantToScript(com::VARIANT::fromBool(com::VARIANT_TRUE))->GetBoolValue());
    EXPECT_FALSE(VariantToScript(com::VARIANT::fromBool(0))->GetBoolValue());
    EXPECT_EQ(VariantToScript(com::VARIANT()), nullptr);
    EXPECT_EQ(VariantToScript(com::VARIANT::fromArray(com::SafeArrayCreateVector(com::VT_I4, 0, 1))), nullptr);
}

// Each argument is written followed by one space, doubles with six decimals. The bool argument
// adds only its space, hence two spaces after the text.
TEST(ScriptValues, ThePageFunctionLogLineListsTheArguments)
{
    ScriptCallInfo call;
    call.name = CefString("PlaySound");
    call.args.push_back(com::VARIANT::fromI4(-3));
    call.args.push_back(com::VARIANT::fromR8(2.5));
    call.args.push_back(com::VARIANT::fromString(u"文字"));
    call.args.push_back(com::VARIANT::fromBool(1));
    EXPECT_EQ(ScriptCallLogText(call).ToString(),
              "JSCallFunction \r\nFunctionName:PlaySound Argu:-3 2.500000 文字  \r\n");
    // Clear empties the argument list so one record can be reused.
    call.Clear();
    EXPECT_TRUE(call.args.empty());
}

// Each test waits for the fake browser, creates one script context and takes its global
// `external`, failing early if that is not an object.
class ScriptBridge : public ClientHarness {
protected:
    void SetUp() override
    {
        browser = waitForBrowser();
        ASSERT_TRUE(browser);
        context = browser->CreateContext();
        external = context->GetGlobal()->GetValue(CefString("external"));
        ASSERT_TRUE(external && external->IsObject());
    }

    // Calls a method of `external` by name through the fake engine; the result carries handled,
    // retval and exception.
    engine::fake::CallResult call(const char* function, const CefV8ValueList& arguments = {})
    {
        return CallMethod(external, CefString(function), arguments);
    }

    CefRefPtr<FakeBrowser> browser;
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> external;
};

// The keys come in this fixed order. A subframe's context gets its own `external` object, but
// every context, popups included, shares one function handler.
TEST_F(ScriptBridge, EveryContextGetsItsOwnExternalServedByOneHandler)
{
    std::vector<CefString> keys;
    external->GetKeys(keys);
    std::vector<std::string> names;
    for (const auto& key : keys)
        names.push_back(key.ToString());
    EXPECT_EQ(names, (std::vector<std::string>{"GetBindShopResponse", "SendUserInfo", "ContactService", "Logout",
                                               "PlaySound", "CreateCOMObj", "GetExcelObj"}));

    auto second = browser->CreateContext(browser->AddSubFrame(CefString("http://127.0.0.1:1/f")).get());
    auto otherExternal = second->GetGlobal()->GetValue(CefString("external"));
    ASSERT_TRUE(otherExternal);
    EXPECT_FALSE(otherExternal->IsSame(external));
    EXPECT_EQ(otherExternal->GetValue(CefString("Logout"))->GetFunctionHandler().get(),
              external->GetValue(CefString("Logout"))->GetFunctionHandler().get());
    auto popup = browser->OpenPopup(CefString("http://127.0.0.1:1/p"));
    auto popupExternal = popup->CreateContext()->GetGlobal()->GetValue(CefString("external"));
    EXPECT_EQ(popupExternal->GetValue(CefString("PlaySound"))->GetFunctionHandler().get(),
              external->GetValue(CefString("PlaySound"))->GetFunctionHandler().get());
}

// The first int argument is stored as its low byte and answered as a signed byte: 300 & 255 = 44,
// and 255 reads as -1. Null arguments are dropped first. A text, a double or no argument at all
// leaves the stored value unchanged and answers nothing.
TEST_F(ScriptBridge, PlaySoundStoresTheLowByteAndAnswersItSigned)
{
    EXPECT_EQ(host->ReadSoundSwitch(), 1);  // every start switches the sound on
    struct Case {
        CefV8ValueList arguments;
        std::optional<int> answer;
        int stored;
    };
    const Case cases[] = {
        {{Int(300)}, 44, 44},
        {{Int(255)}, -1, -1},
        {{CefV8Value::CreateNull(), Int(3)}, 3, 3},  // null is dropped, 3 moves up
        {{Text("1")}, std::nullopt, 3},
        {{Double(2.5)}, std::nullopt, 3},
        {{}, std::nullopt, 3},
        {{Int(0)}, 0, 0},
    };
    for (const Case& c : cases) {
        auto result = call("PlaySound", c.arguments);
        // Every case counts as handled, including those that answer nothing.
        EXPECT_TRUE(result.handled);
        if (c.answer) {
            ASSERT_TRUE(result.retval);
            EXPECT_EQ(result.retval->GetIntValue(), *c.answer);
        } else {
            EXPECT_EQ(result.retval, nullptr);
        }
        EXPECT_EQ(host->ReadSoundSwitch(), c.stored);
    }
}

// While the flag is off no ConsoleMsg.log is created. While it is on the call is appended, and the
// expected tail shows each line break written as \r\r\n.
TEST_F(ScriptBridge, PageFunctionCallsReachTheConsoleLogOnlyWhileItIsOn)
{
    call("PlaySound", {Int(7)});
    EXPECT_FALSE(std::filesystem::exists(folder.file("ConsoleMsg.log")));

    host->GetHandler()->consoleLogOn = true;
    call("PlaySound", {Int(2), Text("x")});
    // The flag is switched off right after the call, so the log holds only this one entry.
    host->GetHandler()->consoleLogOn = false;
    EXPECT_TRUE(consoleLog().ends_with("M \r\r\nJSCallFunction \r\r\nFunctionName:PlaySound Argu:2 x \r\r\n\r\r\n"))
        << consoleLog();
}

// Logout ignores its arguments. SendUserInfo with no text still sets its state, and both answer
// nothing.
TEST_F(ScriptBridge, LogoutAndSendUserInfoSetTheClientState)
{
    EXPECT_EQ(call("Logout", {Text("ignored")}).retval, nullptr);
    EXPECT_EQ(clientState(), tolvan::kClientStateLoggedOut);
    // Without a text the tray tool is left alone, but the state is set.
    EXPECT_EQ(call("SendUserInfo").retval, nullptr);
    EXPECT_EQ(clientState(), tolvan::kClientStateUserInfoSent);
}

TEST_F(ScriptBridge, UnknownFunctionsBadReceiversAndAutomationCallsGiveNothing)
{
    auto handler = external->GetValue(CefString("Logout"))->GetFunctionHandler();
    auto unknown = CefV8Value::CreateFunction(CefString("NoSuchFunction"), handler);
    // The state starts at 0, so any change made by the calls below would show.
    setClientState(0);
    // A function name the handler does not know is still handled, with no value and no exception.
    auto result = engine::fake::CallFunction(unknown, external, {Int(1)});
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.retval, nullptr);
    EXPECT_TRUE(result.exception.empty());

    // A bare call has no object to call on.
    result = engine::fake::CallFunction(external->GetValue(CefString("Logout")), nullptr, {});
    // A call whose receiver is null sets no state, unlike the Logout call above.
    EXPECT_EQ(clientState(), 0);

    EXPECT_EQ(call("CreateCOMObj", {Text("Excel.Application")}).retval, nullptr);
    EXPECT_EQ(call("GetExcelObj").retval, nullptr);

    // An object that names an automation object gets null from its methods.
    auto wrapper = CefV8Value::CreateObject();
    // An object carrying cefObjName is treated as an automation wrapper: its methods answer null
    // and leave the state alone.
    wrapper->SetValue(CefString("cefObjName"), Text("Excel.Application"));
    result = engine::fake::CallFunction(CefV8Value::CreateFunction(CefString("Quit"), handler), wrapper, {});
    ASSERT_TRUE(result.retval);
    EXPECT_TRUE(result.retval->IsNull());
    EXPECT_EQ(clientState(), 0);
}

TEST_F(ScriptBridge, GetBindShopResponseAnswersTheShopManagerAndClosesItsCompanyWindow)
{
    // The host's reply code travels as the WM_COPYDATA wParam, so 5 is expected in the answer.
    host->m_nReplyCode = 5;
    std::vector<std::pair<platform::WPARAM, std::string>> answers;
    auto manager = platform::Window::create(std::string(tolvan::kCorvaneManagerTitle),
                                            [&](platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
                                                if (message == platform::WM_COPYDATA) {
                                                    // The payload is copied as cbData bytes; matching
                                                    // the literal means it holds the text's UTF-8 bytes
                                                    // with no terminating zero.
                                                    auto* data = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
                                                    answers.emplace_back(
                                                        wParam, std::string(static_cast<const char*>(data->lpData), data->cbData));
                                                }
                                                return platform::LRESULT(0);
                                            });
    int closes = 0;
    auto company = platform::Window::create(std::string(tolvan::kCorvaneCompanyTitle),
                                            [&](platform::UINT message, platform::WPARAM, platform::LPARAM) {
                                                closes += message == platform::WM_CLOSE;
                                                return platform::LRESULT(0);
                                            });

    EXPECT_EQ(call("GetBindShopResponse", {Text("店铺绑定成功")}).retval, nullptr);
    // The company window's WM_CLOSE arrives after the call returns, so the test polls until it
    // does.
    ASSERT_TRUE(testsupport::waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(answers, (std::vector<std::pair<platform::WPARAM, std::string>>{{5, "店铺绑定成功"}}));

    // Without a text nothing is sent.
    call("GetBindShopResponse", {Int(1)});
    // Pending events are delivered before checking that a non-text argument sent no second answer
    // and closed nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(closes, 1);
}
