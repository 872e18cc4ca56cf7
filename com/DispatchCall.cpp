/*
 * Makes one late-bound call by name and gathers both HRESULTs, the value, the exception details
 * and the failing argument's index in a move-only result whose destructor frees the exception
 * strings.
 */
#include "com/DispatchCall.h"

#include <algorithm>
#include <utility>

namespace com {

// Leaves the source's EXCEPINFO empty, so only this object's destructor frees its strings.
DispatchCallResult::DispatchCallResult(DispatchCallResult&& other) noexcept
    : lookup(other.lookup), invoke(other.invoke), value(std::move(other.value)),
      exception(std::exchange(other.exception, EXCEPINFO{})), argErr(other.argErr)
{
}

DispatchCallResult callByName(IDispatch* object, std::u16string name, std::vector<VARIANT> arguments, WORD flags)
{
    DispatchCallResult result;
    if (!object) {
        result.lookup = E_POINTER;
        return result;
    }
    OLECHAR* names[1] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    result.lookup = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(result.lookup))
        return result;
    // Invoke expects the last argument first, so call order [a, b, c] is sent as rgvarg = [c, b,
    // a].
    std::reverse(arguments.begin(), arguments.end());
    DISPPARAMS parameters{arguments.data(), nullptr, UINT(arguments.size()), 0};
    result.invoke = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, &result.value,
                                   &result.exception, &result.argErr);
    return result;
}

} // namespace com
