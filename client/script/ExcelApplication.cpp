/*
 * Finds the program registered for workbooks and starts it without parameters; it fails when no
 * program is registered.
 */
#include "client/script/ExcelApplication.h"

#include "platform/ProgramStart.h"
#include "platform/Shell.h"

std::string ExcelProgram() { return platform::findExecutableForType(kWorkbookMimeType); }

bool StartExcel()
{
    const std::string program = ExcelProgram();
    return !program.empty() && platform::startProgram(program, {}).has_value();
}
