#pragma once
// Excel as the pages know it: the ProgID that starts it, the running object
// table entry a running Excel registers (its application class), and how the
// client starts it. Any spreadsheet that registers that class with a bus
// name (com/Registration.h) answers as Excel.

#include <chrono>
#include <string>

// Exactly this text (case-sensitive) starts Excel; other spellings go through
// the ProgID lookup like any other class.
inline constexpr char16_t kExcelProgId[] = u"Excel.Application";
// The display name of Excel.Application's class in the running object table.
inline constexpr char16_t kExcelRunningName[] = u"!{00024500-0000-0000-C000-000000000046}";
// The workbook type whose registered program is Excel.
inline constexpr const char* kWorkbookMimeType = "application/vnd.ms-excel";

// How long a started Excel may take to appear in the running object table,
// and the pause between two looks.
inline constexpr std::chrono::seconds kExcelStartBound{30};
inline constexpr std::chrono::milliseconds kExcelPollPause{100};

// The program registered for workbooks (the desktop's default application
// for kWorkbookMimeType); empty when there is none.
std::string ExcelProgram();

// Starts it as the shell's "open" verb starts a program, without parameters;
// false when none is registered or it cannot be started.
bool StartExcel();
