/*
 * Checks how message-box flags map to buttons and default buttons, and how ScriptedHost and
 * ConsoleHost answer. ScriptedHost must become current while it lives, answer boxes in the queued
 * order and record them. It must also turn unexpected or mismatched boxes into nonfatal gtest
 * failures. ConsoleHost must pick its answers from typed input read through temporary files.
 */
#include "ui/host.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ui/scripted_host.h"

namespace platform {
namespace {

struct ButtonCase {
  UINT flags;
  std::vector<int> buttons;
  int byDefault;
};

TEST(MessageBoxFlagsTest, ButtonsAndDefaults) {
  // Each button type, a default past the last button and the unknown type 0x0F falling to OK.
  const ButtonCase cases[] = {
      {MB_OK | MB_ICONINFORMATION, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_TOPMOST, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON3, {IDOK, IDCANCEL}, IDOK},  // no third button: the first
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},
      {0x0000000F, {IDOK}, IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(MessageBoxButtons(c.flags), c.buttons);
    EXPECT_EQ(DefaultButton(c.flags), c.byDefault);
  }
  // The desktop's numbers, which stored settings and callers rely on.
  EXPECT_EQ(MB_YESNO | MB_ICONQUESTION, 0x24u);
  EXPECT_EQ(MB_ICONINFORMATION, 0x40u);
  EXPECT_EQ(MB_ICONEXCLAMATION, 0x30u);
  EXPECT_EQ(MB_ICONERROR, 0x10u);
  EXPECT_EQ(MB_TOPMOST, 0x40000u);
}

TEST(ScriptedHostTest, AnswersInOrderAndRecordsEverything) {
  // Kept to check that the current host is restored when the scripted host's scope ends.
  Host* before = &CurrentHost();
  {
    ScriptedHost host;
    EXPECT_EQ(&CurrentHost(), &host);
    host.ExpectMessageBox(IDNO, "close").ExpectMessageBox(IDOK);
    // The owner is recorded per box at the moment it is shown: 42 for the first, 0 for the second.
    host.SetOwnerWindow(42);
    EXPECT_EQ(CurrentHost().MessageBox("Do you still want to close?", "Product", MB_YESNO | MB_ICONQUESTION), IDNO);
    host.SetOwnerWindow(0);
    EXPECT_EQ(CurrentHost().MessageBox("Done.", "Product", MB_ICONINFORMATION), IDOK);
    auto shown = host.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Product");
    EXPECT_EQ(shown[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(shown[0].owner, 42u);
    EXPECT_EQ(shown[0].answer, IDNO);
    EXPECT_EQ(shown[1].owner, 0u);
    EXPECT_EQ(host.ShownTexts(), (std::vector<std::string>{"Do you still want to close?", "Done."}));
    // Both queued answers were used.
    EXPECT_EQ(host.pendingAnswers(), 0u);
  }
  EXPECT_EQ(&CurrentHost(), before);
}

TEST(ScriptedHostTest, MistakesAreTestFailures) {
  ScriptedHost host;
  int answer = 0;
  // The failure the host reports is caught here, and its message must contain the given text.
  EXPECT_NONFATAL_FAILURE(answer = host.MessageBox("Surprise", "Product", MB_YESNO | MB_DEFBUTTON2),
                          "unexpected message box");
  EXPECT_EQ(answer, IDNO);  // the default button, so the code under test goes on
  host.ExpectMessageBox(IDOK, "storage full");
  // The expected text must appear in the box; "Device busy" lacks it.
  EXPECT_NONFATAL_FAILURE(host.MessageBox("Device busy", "Product", MB_OK), "lacks \"storage full\"");
  host.ExpectMessageBox(IDYES);
  // An IDYES answer queued for an MB_OK box, which offers only OK.
  EXPECT_NONFATAL_FAILURE(host.MessageBox("Information", "Product", MB_OK), "has no Yes button");
  // All three boxes are recorded even though each one failed.
  EXPECT_EQ(host.shown().size(), 3u);
  // The inner host's destructor reports the expectation that was never used.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedHost unused;
        unused.ExpectMessageBox(IDCANCEL, "never");
      },
      "was never shown");
}

// The layers below the UI core (the device's errors) show their boxes through it.
TEST(ScriptedHostTest, AnswersTheBoxesOfTheLayersBelow) {
  ScriptedHost host;
  host.ExpectMessageBox(IDNO, "Replace");
  // ShowProcessMessageBox reaches the ScriptedHost through the shower that host.cpp registers.
  EXPECT_EQ(ShowProcessMessageBox("Replace the file?", "Product", MB_YESNO | MB_ICONQUESTION), IDNO);
  auto shown = host.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Product");
  EXPECT_EQ(shown[0].flags, MB_YESNO | MB_ICONQUESTION);
}

// Runs one console box with the given typed input; returns the answer and what was printed.
std::pair<int, std::string> Console(const std::string& typed, UINT flags, bool interactive) {
  // Typed input is written to a temporary file and rewound so the host reads it from the start;
  // the printed output is read back from a second file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::tmpfile(), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
  std::fputs(typed.c_str(), in.get());
  std::rewind(in.get());
  ConsoleHost host(in.get(), out.get(), interactive);
  int answer = host.MessageBox("Copy the files?", "Product", flags);
  std::rewind(out.get());
  std::string printed;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out.get()) != nullptr) printed += buf;
  return {answer, printed};
}

TEST(ConsoleHostTest, WithoutTerminalAnswersTheDefaultAndPrintsTheText) {
  // Without a terminal the typed "n" is never read; MB_DEFBUTTON2 chooses IDNO.
  auto [answer, printed] = Console("n\n", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, false);
  EXPECT_EQ(answer, IDNO);
  EXPECT_NE(printed.find("Copy the files?"), std::string::npos);
  EXPECT_NE(printed.find("Product (Question)"), std::string::npos);
  EXPECT_NE(printed.find("default button"), std::string::npos);
}

struct TypedCase {
  const char* typed;
  UINT flags;
  int answer;
};

TEST(ConsoleHostTest, ReadsTheChoiceFromTheTerminal) {
  // "maybe" matches no label, "7" is out of range, then "c" names Cancel, its only match among OK
  // and Cancel; for Cancel/Try Again/Continue, "c" is ambiguous and "co" chooses Continue.
  const TypedCase cases[] = {
      {"n\n", MB_YESNO, IDNO},
      {"YES\n", MB_YESNO, IDYES},
      {"2\n", MB_YESNOCANCEL, IDNO},
      {"\n", MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {"", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},            // input closed: default
      {"maybe\n7\nc\n", MB_OKCANCEL, IDCANCEL},               // asks again until it understands
      {"c\nco\n", MB_CANCELTRYCONTINUE, IDCONTINUE},          // "c" is ambiguous
      {"  try\n", MB_CANCELTRYCONTINUE, IDTRYAGAIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Console(c.typed, c.flags, true).first, c.answer);
  }
  // The unrecognised reply prints the hint before "1" chooses Yes.
  EXPECT_NE(Console("maybe\n1\n", MB_YESNO, true).second.find("Please answer"), std::string::npos);
}

}  // namespace
}  // namespace platform
