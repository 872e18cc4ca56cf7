#pragma once
// The configuration of a push client in the test process: an installation
// file that names the push service on 127.0.0.1:<port> with version 4.4.0,
// and a user file with the member U200 of site C100, both in the folder.

#include "TestSupport.h"

#include "traytool/core/Configure.h"

#include <QtGlobal>

namespace traytooltest {

CConfigure pushClientConfig(const testsupport::TempFolder& folder, quint16 port);

} // namespace traytooltest
