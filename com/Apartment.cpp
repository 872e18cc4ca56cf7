/*
 * Counts CoInitialize calls per thread, so only a thread's first call gives S_OK; CoUninitialize
 * never drops the count below zero.
 */
#include "com/Apartment.h"

namespace com {
namespace {

thread_local int initializations = 0;

} // namespace

HRESULT CoInitialize(void*) { return initializations++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize()
{
    if (initializations > 0)
        --initializations;
}

bool isThreadInitialized() { return initializations > 0; }

} // namespace com
