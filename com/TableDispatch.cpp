/*
 * Wraps a list of entries in an IDispatch. The constructor splits each entry into its
 * FunctionInfo, kept in a shared table used for type info and name lookup, and its function, kept
 * at the same index. Invoke finds that index by DISPID, checks the call, puts the arguments into
 * call order and runs the function.
 */
#include "com/TableDispatch.h"

namespace com {
namespace {

class TableDispatch final : public ComObject<IDispatch> {
public:
    // m_table and m_functions stay index-aligned. The table is held by a shared pointer so that
    // createTableTypeInfo can receive it.
    explicit TableDispatch(std::vector<TableEntry> entries) : m_table(std::make_shared<FunctionTable>())
    {
        for (TableEntry& entry : entries) {
            m_table->push_back(entry.info);
            m_functions.push_back(std::move(entry.function));
        }
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answerQuery(iid, object, {{IID_IDispatch, static_cast<IDispatch*>(this)}});
    }

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }

    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        *info = createTableTypeInfo(m_table);
        return S_OK;
    }

    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override
    {
        return idsOfNames(*m_table, names, count, ids);
    }

    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                   EXCEPINFO*, UINT*) override
    {
        std::size_t index = 0;
        // A linear search: if two entries have the same DISPID, the first one wins.
        while (index < m_table->size() && (*m_table)[index].id != member)
            ++index;
        // Only DISPATCH_METHOD or DISPATCH_PROPERTYGET is accepted, so a property put alone gets
        // DISP_E_MEMBERNOTFOUND.
        if (index == m_table->size() || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
            return DISP_E_MEMBERNOTFOUND;
        // A null `parameters` is treated as a call with no arguments.
        const DISPPARAMS none;
        const DISPPARAMS& given = parameters ? *parameters : none;
        if (given.cNamedArgs != 0)
            return DISP_E_NONAMEDARGS;
        const FunctionInfo& info = (*m_table)[index];
        const UINT most = UINT(info.parameterTypes.size());
        // For example, 3 parameters with 1 optional accept 2 or 3 arguments; 1 or 4 arguments give
        // DISP_E_BADPARAMCOUNT.
        if (given.cArgs > most || given.cArgs + UINT(info.optionalParameters) < most)
            return DISP_E_BADPARAMCOUNT;
        // rgvarg holds the arguments last first, so reading from index cArgs - 1 down to 0 puts
        // the first argument first. Each one is copied through VARIANT's copy constructor.
        std::vector<VARIANT> arguments;
        for (UINT i = given.cArgs; i > 0; --i)
            arguments.push_back(given.rgvarg[i - 1]);
        VARIANT value;
        const HRESULT hr = m_functions[index](arguments, value);
        // `result` is written only on success. Otherwise `value` is freed when it goes out of
        // scope.
        if (SUCCEEDED(hr) && result)
            *result = std::move(value);
        return hr;
    }

private:
    std::shared_ptr<FunctionTable> m_table;
    std::vector<TableFunction> m_functions;
};

} // namespace

IDispatch* createTableDispatch(std::vector<TableEntry> entries) { return new TableDispatch(std::move(entries)); }

} // namespace com
