/*
 * Answers type-information and name lookups from a FunctionTable. findFunction searches by name or
 * by DISPID, and idsOfNames builds GetIDsOfNames on the name search. TableTypeInfo is made through
 * createTableTypeInfo and serves ITypeInfo from a shared table that it keeps alive. Its
 * descriptions are allocated per call and must come back through ReleaseTypeAttr or
 * ReleaseFuncDesc, which free them with the matching delete.
 */
#include "com/FunctionTable.h"

#include <algorithm>
#include <limits>

namespace com {
namespace {

// Only A to Z are folded, so non-ASCII letters match only when identical.
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return lowerAscii(x) == lowerAscii(y); });
}

class TableTypeInfo final : public ComObject<ITypeInfo> {
public:
    explicit TableTypeInfo(std::shared_ptr<const FunctionTable> table) : m_table(std::move(table)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answerQuery(iid, object, {{IID_ITypeInfo, static_cast<ITypeInfo*>(this)}});
    }

    HRESULT GetTypeAttr(TYPEATTR** attributes) override
    {
        if (!attributes)
            return E_POINTER;
        auto* result = new TYPEATTR;
        result->typekind = TKIND_DISPATCH;
        // cFuncs is a WORD, so a table of more than 65535 entries reports 65535.
        result->cFuncs = WORD(std::min<std::size_t>(m_table->size(), std::numeric_limits<WORD>::max()));
        *attributes = result;
        return S_OK;
    }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** description) override
    {
        if (!description)
            return E_POINTER;
        *description = nullptr;
        // An index past the table leaves *description null.
        if (index >= m_table->size())
            return TYPE_E_ELEMENTNOTFOUND;
        const FunctionInfo& function = (*m_table)[index];
        auto* result = new FUNCDESC;
        result->memid = function.id;
        result->invkind = function.kind;
        result->cParams = SHORT(function.parameterTypes.size());
        result->cParamsOpt = function.optionalParameters;
        result->elemdescFunc.tdesc.vt = function.resultType;
        // With no parameters lprgelemdescParam stays null, and ReleaseFuncDesc's delete[] accepts
        // that.
        if (!function.parameterTypes.empty()) {
            result->lprgelemdescParam = new ELEMDESC[function.parameterTypes.size()];
            for (std::size_t i = 0; i < function.parameterTypes.size(); ++i)
                result->lprgelemdescParam[i].tdesc.vt = function.parameterTypes[i];
        }
        *description = result;
        return S_OK;
    }

    HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) override
    {
        if (!names || !count)
            return E_POINTER;
        *count = 0;
        const FunctionInfo* function = findFunction(*m_table, member);
        if (!function)
            return TYPE_E_ELEMENTNOTFOUND;
        // These are views into the table's strings, which m_table keeps alive; the function name
        // comes first, then the parameters.
        std::vector<std::u16string_view> all{function->name};
        all.insert(all.end(), function->parameterNames.begin(), function->parameterNames.end());
        // Truncated to maxNames: a function with two parameters and maxNames 2 yields its name and
        // its first parameter's name, with count 2.
        const UINT given = UINT(std::min<std::size_t>(all.size(), maxNames));
        for (UINT i = 0; i < given; ++i) {
            names[i] = SysAllocString(all[i]);
            // On a failed allocation the strings already made are freed and nulled, and *count
            // stays 0.
            if (!names[i]) {
                for (UINT j = 0; j < i; ++j)
                    SysFreeString(std::exchange(names[j], nullptr));
                return E_OUTOFMEMORY;
            }
        }
        *count = given;
        return S_OK;
    }

    HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* members) override
    {
        return idsOfNames(*m_table, names, count, members);
    }

    void ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }

    // Frees the parameter array with delete[] before the struct, matching GetFuncDesc's
    // allocations.
    void ReleaseFuncDesc(FUNCDESC* description) override
    {
        if (description)
            delete[] description->lprgelemdescParam;
        delete description;
    }

private:
    std::shared_ptr<const FunctionTable> m_table;
};

} // namespace

// Two passes let an exact match anywhere beat an earlier case-insensitive one: with entries "Open"
// then "open", the name "open" finds the second.
const FunctionInfo* findFunction(const FunctionTable& table, std::u16string_view name)
{
    for (const FunctionInfo& function : table)
        if (function.name == name)
            return &function;
    for (const FunctionInfo& function : table)
        if (equalIgnoringCase(function.name, name))
            return &function;
    return nullptr;
}

const FunctionInfo* findFunction(const FunctionTable& table, DISPID id)
{
    for (const FunctionInfo& function : table)
        if (function.id == id)
            return &function;
    return nullptr;
}

HRESULT idsOfNames(const FunctionTable& table, OLECHAR** names, UINT count, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    // With count 0 the ids array is left untouched.
    if (count == 0)
        return S_OK;
    // Every id starts as DISPID_UNKNOWN, so names that are not found stay that way.
    std::fill(ids, ids + count, DISPID_UNKNOWN);
    const FunctionInfo* function = names[0] ? findFunction(table, std::u16string_view(names[0])) : nullptr;
    if (!function)
        return DISP_E_UNKNOWNNAME;
    ids[0] = function->id;
    HRESULT result = S_OK;
    // Parameter names match ignoring case only, and the DISPID is the parameter's position: with
    // parameterNames {"path", "mode"}, names[2] = "MODE" gives ids[2] = 1.
    for (UINT i = 1; i < count; ++i) {
        const auto& parameters = function->parameterNames;
        auto found = std::find_if(parameters.begin(), parameters.end(), [&](const std::u16string& parameter) {
            return names[i] && equalIgnoringCase(parameter, names[i]);
        });
        if (found == parameters.end())
            result = DISP_E_UNKNOWNNAME;
        else
            ids[i] = DISPID(found - parameters.begin());
    }
    return result;
}

ITypeInfo* createTableTypeInfo(std::shared_ptr<const FunctionTable> table)
{
    // The shared_ptr is moved in, so the table lives at least as long as the type info.
    return new TableTypeInfo(std::move(table));
}

} // namespace com
