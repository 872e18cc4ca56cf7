#pragma once
// Fetchwell's questions to the user: message boxes captioned "提示" with OK
// and Cancel, without an owner window.
//
// Fetchwell may run where nobody can see a box (no display, or one that is
// gone): then no box is shown and the question is answered NoDisplay at
// once, never an abort of the program.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QApplication;

enum class PromptAnswer { Ok, Cancel, NoDisplay };

class CUserPrompt {
public:
    CUserPrompt();
    ~CUserPrompt();
    CUserPrompt(const CUserPrompt&) = delete;
    CUserPrompt& operator=(const CUserPrompt&) = delete;

    PromptAnswer AskOkCancel(std::string_view question);

private:
    bool HasDisplay();

    // The application's arguments, which it keeps (and edits) while it lives.
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    // Made with the first question, so a run that asks nothing needs no
    // display; kept for the second.
    std::unique_ptr<QApplication> m_pApplication;
    bool m_bHasDisplay = false;
};
