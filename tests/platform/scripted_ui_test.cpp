/*
 * Checks test doubles for the UI port: ScriptedUi answers message boxes, file dialogs and
 * passphrase prompts from queues filled in advance, records every call, and falls back to a fixed
 * answer or a cancel once a queue is empty. ScopedUi installs a port behind Ui() and restores the
 * previous one when it leaves scope, so scopes nest like a stack. RecordingWindow keeps the
 * messages, texts and path texts sent to it.
 */
#include <gtest/gtest.h>

#include "support/doubles/scripted_ui.h"

using namespace qm::platform;

namespace {

// Queued answers are used in order; once they run out, each box gets the answer listed for its
// button set: OK for MB_OK, Cancel where the set has one, otherwise No.
TEST(ScriptedUi, AnswersInOrderThenSafeAnswers) {
  ScriptedUi ui;
  ui.QueueAnswer(IDYES);
  ui.QueueAnswer(IDOK);
  RecordingWindow owner;
  EXPECT_EQ(ui.MessageBox(&owner, "Replace?", "Quillmark", MB_YESNO | MB_ICONWARNING), IDYES);
  EXPECT_EQ(ui.MessageBox(nullptr, "Done", "Quillmark", MB_OK), IDOK);
  struct Case {
    unsigned flags;
    int answer;
  } unanswered[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}, {MB_YESNOCANCEL, IDCANCEL}};
  for (const Case& c : unanswered) EXPECT_EQ(ui.MessageBox(nullptr, "q", "c", c.flags), c.answer);

  // Six boxes: two answered from the queue and four unanswered, where index 4 is the MB_YESNO
  // case; Unused counts queued answers never taken.
  ASSERT_EQ(ui.Boxes().size(), 6u);
  const ShownBox& first = ui.Boxes()[0];
  EXPECT_EQ(first.owner, &owner);
  EXPECT_EQ(first.text, "Replace?");
  EXPECT_EQ(first.caption, "Quillmark");
  EXPECT_EQ(first.flags, MB_YESNO | MB_ICONWARNING);
  EXPECT_EQ(first.answer, IDYES);
  EXPECT_EQ(ui.Boxes()[4].answer, IDNO);
  EXPECT_EQ(ui.Unused(), 0u);
}

TEST(ScriptedUi, DialogsTakeQueuedPathsAndRecordRequests) {
  ScriptedUi ui;
  ui.QueuePath("/out/a.qma");
  // A queued nullopt stands for a dialog the user cancelled.
  ui.QueuePath(std::nullopt);
  ui.QueuePath("/dest");
  FileDialogRequest request;
  request.title = "Save As...";
  request.defaultExtension = "*.qma";
  std::string path = "start.qma";
  EXPECT_TRUE(ui.SaveAs(nullptr, request, path));
  EXPECT_EQ(path, "/out/a.qma");
  std::string opened = "keep";
  // SaveAs, OpenFile and BrowseFolder take from the same path queue, so OpenFile gets the second
  // entry, the nullopt.
  EXPECT_FALSE(ui.OpenFile(nullptr, request, opened));
  EXPECT_EQ(opened, "keep") << "a cancelled dialog leaves the path alone";
  std::string folder;
  EXPECT_TRUE(ui.BrowseFolder(nullptr, "Select output folder", folder));
  EXPECT_EQ(folder, "/dest");
  EXPECT_FALSE(ui.SaveAs(nullptr, request, path)) << "nothing queued is a cancel";

  // Four calls are recorded, including the final SaveAs that found nothing queued; each record
  // keeps the path as passed in, not the answer, and BrowseFolder's caption is stored as
  // request.title.
  ASSERT_EQ(ui.Dialogs().size(), 4u);
  EXPECT_EQ(ui.Dialogs()[0].kind, DialogCall::Kind::SaveAs);
  EXPECT_EQ(ui.Dialogs()[0].path, "start.qma");
  EXPECT_EQ(ui.Dialogs()[0].request.defaultExtension, "*.qma");
  EXPECT_EQ(ui.Dialogs()[1].kind, DialogCall::Kind::OpenFile);
  EXPECT_EQ(ui.Dialogs()[2].kind, DialogCall::Kind::BrowseFolder);
  EXPECT_EQ(ui.Dialogs()[2].request.title, "Select output folder");
}

TEST(ScriptedUi, PassphrasesAndHelp) {
  ScriptedUi ui;
  ui.QueuePassphrase("correct horse");
  ui.QueuePassphrase(std::nullopt);
  Secret secret;
  EXPECT_TRUE(ui.AskPassphrase("Passphrase: ", true, secret));
  EXPECT_EQ(std::string(secret.c_str(), secret.size()), "correct horse");
  // The second ask takes the queued nullopt and the third finds the queue empty; both fail but are
  // still recorded.
  EXPECT_FALSE(ui.AskPassphrase("Passphrase: ", false, secret));
  EXPECT_FALSE(ui.AskPassphrase("Passphrase: ", false, secret));
  ASSERT_EQ(ui.Dialogs().size(), 3u);
  EXPECT_TRUE(ui.Dialogs()[0].confirm);
  EXPECT_EQ(ui.Dialogs()[0].kind, DialogCall::Kind::Passphrase);
  ui.ShowHelp("common/keyusing.htm");
  EXPECT_EQ(ui.HelpPages(), std::vector<std::string>{"common/keyusing.htm"});
}

TEST(ScopedUi, InstallsAndRestores) {
  UiPort* before = &Ui();
  {
    ScriptedUi outer;
    ScopedUi a(outer);
    EXPECT_EQ(&Ui(), &outer);
    {
      ScriptedUi inner;
      ScopedUi b(inner);
      EXPECT_EQ(&Ui(), &inner);
      // Calls through Ui() reach only the innermost port, so outer records nothing.
      Ui().MessageBox(nullptr, "inner", "c", MB_OK);
      EXPECT_EQ(inner.Boxes().size(), 1u);
    }
    EXPECT_EQ(&Ui(), &outer);
    EXPECT_TRUE(outer.Boxes().empty());
  }
  EXPECT_EQ(&Ui(), before);
}

TEST(RecordingWindow, KeepsMessagesTextsAndPaths) {
  RecordingWindow window;
  window.Send(PBM_SETRANGE32, 0, 1000);
  window.Send(PBM_DELTAPOS, 400, 0);
  window.Send(PBM_DELTAPOS, 600, 0);
  std::string text = "/home/u/file.txt";
  // WM_SETTEXT returns 1 and copies the text, so reassigning the string afterwards does not change
  // LastText.
  EXPECT_EQ(window.Send(WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str())), 1);
  text = "overwritten";
  // Path texts are recorded with their id, apart from the WM_SETTEXT text.
  window.SetPathText(1039, "/home/u/other.txt");

  EXPECT_EQ(window.Count(PBM_DELTAPOS), 2u);
  // The PBM_DELTAPOS wParams add up to 400 + 600 = 1000; the first message is the range call,
  // whose lParam is 1000.
  EXPECT_EQ(window.SumOfWParams(PBM_DELTAPOS), 1000u);
  EXPECT_EQ(window.Messages()[0].lParam, 1000);
  EXPECT_EQ(window.LastText(), "/home/u/file.txt") << "the text is copied when it arrives";
  EXPECT_EQ(window.LastPathId(), 1039);
  EXPECT_EQ(window.LastPathText(), "/home/u/other.txt");
  // Clear empties both the message list and the last text.
  window.Clear();
  EXPECT_TRUE(window.Messages().empty());
  EXPECT_EQ(window.LastText(), "");
}

}  // namespace
