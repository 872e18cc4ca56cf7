#pragma once
// A late-bound call by name, as script makes one: the member's DISPID from
// GetIDsOfNames (one name, the user's default locale), then Invoke with the
// arguments given in call order (they travel last first), positional only.

#include "com/Dispatch.h"

#include <string>
#include <vector>

namespace com {

struct DispatchCallResult {
    HRESULT lookup = E_FAIL;  // GetIDsOfNames; Invoke is not tried when it failed
    HRESULT invoke = E_FAIL;
    VARIANT value;
    EXCEPINFO exception;  // filled with DISP_E_EXCEPTION
    UINT argErr = 0;      // rgvarg index of the argument DISP_E_TYPEMISMATCH names

    DispatchCallResult() = default;
    DispatchCallResult(const DispatchCallResult&) = delete;
    DispatchCallResult& operator=(const DispatchCallResult&) = delete;
    DispatchCallResult(DispatchCallResult&& other) noexcept;
    ~DispatchCallResult() { ClearExcepInfo(&exception); }

    // The first failure, or S_OK.
    HRESULT hr() const { return FAILED(lookup) ? lookup : invoke; }
};

DispatchCallResult callByName(IDispatch* object, std::u16string name, std::vector<VARIANT> arguments,
                              WORD flags = DISPATCH_METHOD);

} // namespace com
