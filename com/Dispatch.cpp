/*
 * Frees the three strings an EXCEPINFO holds and zeroes it; a null pointer is ignored.
 */
#include "com/Dispatch.h"

namespace com {

void ClearExcepInfo(EXCEPINFO* info)
{
    if (!info)
        return;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    *info = EXCEPINFO{};
}

} // namespace com
