// tolvanctl: diagnostics for the suite's support staff and tests. It talks to
// the programs through the same windows, messages, shared memories and
// process list they use, and prints one JSON object per line.

#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The full command list, printed only by help, --help or -h; the lines below it give the number
// ranges and the exit statuses.
const char* kUsage =
    "usage: tolvanctl <command> ...\n"
    "  windows                                   list top-level windows\n"
    "  send-copydata TITLE TEXT [--wparam N] [--cbdata N]\n"
    "                                            send WM_COPYDATA with TEXT's UTF-8 bytes\n"
    "  close TITLE [--wparam N] [--post]         send (or post) WM_CLOSE\n"
    "  show TITLE maximized|hide|restore         ask a window to show itself so\n"
    "  press TITLE ok|cancel [--wait MS]         press a message box's button\n"
    "  answer TITLE TEXT [--wait MS]             answer a dialog: the save dialog (\"存为\")\n"
    "                                            takes a file path, the print dialog (\"打印\")\n"
    "                                            a PDF file path or printer:NAME\n"
    "  listen TITLE                              be a window with that title; print what arrives\n"
    "  shm-read NAME                             print a shared region's first word and byte\n"
    "  shm-write NAME --i32 N | --i8 N           write them (the region is created when missing)\n"
    "  shm-hold NAME                             hold a region open until killed\n"
    "  procs TEXT                                the process whose program name contains TEXT\n"
    "  com list                                  the registered automation classes\n"
    "  com rot                                   the running ones (the running object table)\n"
    "  com call PROGID METHOD [JSON-ARRAY]       create an object and call a method, as a page does\n"
    "numbers: --wparam 0 or more, --cbdata 0 to 16777216, --i32 and --i8 signed 32- and 8-bit\n"
    "exit status: 0 done, 1 window or region not found (or no answer; for com: not created,\n"
    "  the call failed), 2 bad usage\n";

} // namespace

int main(int argc, char** argv)
{
    using namespace tolvanctl;
    // Without a command, only a one-line hint goes out through failure with kBadUsage; the full
    // text needs an explicit help command.
    if (argc < 2)
        return failure(kBadUsage, "usage: tolvanctl <command> ... (tolvanctl --help lists the commands)");
    const std::string command = argv[1];
    // Each argument after the command, in order; an empty list when the command stands alone.
    const std::vector<std::string> words(argv + 2, argv + argc);

    if (command == "windows") return listWindows(words);
    if (command == "send-copydata") return sendCopyData(words);
    if (command == "close") return closeWindow(words);
    if (command == "show") return showWindow(words);
    if (command == "press") return pressButton(words);
    if (command == "answer") return answerDialog(words);
    // listen and automation also take the raw argc and argv alongside the words; every other
    // handler sees only the words.
    if (command == "listen") return listen(argc, argv, words);
    if (command == "shm-read") return readRegion(words);
    if (command == "shm-write") return writeRegion(words);
    if (command == "shm-hold") return holdRegion(words);
    if (command == "procs") return findProcess(words);
    if (command == "com") return automation(argc, argv, words);
    // Any of the three spellings writes the usage to standard output and returns kDone.
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    // Any other command is bad usage, with the command quoted back in the message.
    return failure(kBadUsage, "unknown command '" + command + "' (tolvanctl --help lists the commands)");
}
