#pragma once
// The Qt window's tests' fixture: the program's start up to the running loop, with the window's
// logic over a real list file in the test's folder and a recording clipboard and shell. Each box
// the window shows is kept as "caption | text".

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>
#include <string>
#include <utility>

#include "app/fakes.h"
#include "app/mainform.h"
#include "listplaces.h"
#include "ui/qt/qtapplication.h"
#include "ui/qt/qtform.h"
#include "ui/qt/qtmain.h"
#include "testsupport.h"

class QtWindowTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        App.ShowBox = [this](const QString& text, const QString& title) {
            Boxes.push_back(title + " | " + text);
        };
    }
    void TearDown() override {
        Main.reset();
        Form.reset();
        TempDirTest::TearDown();
    }
    // The program's start, up to the running loop, with `clip` on the clipboard.
    void Start(std::optional<std::u16string> clip = std::nullopt) {
        using State = FakeClipboard::State;
        Clip.Script = {clip ? FakeClipboard::Attempt{State::Text, clip}
                            : FakeClipboard::Attempt{State::NoText, std::nullopt}};
        Form.emplace(App);
        Main.emplace(*Form, App, Clip, Shell, ListPlacesIn(Dir));
        StartMainWindow(App, *Form, *Main, WithFocus);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*Form));
    }
    void StartWithList(const std::string& bytes,
                       std::optional<std::u16string> clip = std::nullopt) {
        WriteBytes(Dir / "search.lst", bytes);
        Start(std::move(clip));
    }

    Log L;
    QtApplication App;
    FakeClipboard Clip{L};
    FakeShell Shell{L};
    std::optional<QtForm> Form;
    std::optional<TMainForm> Main;
    QStringList Boxes;
    // Set: the clipboard comes only with the keyboard focus, as on a Wayland session.
    ClipboardPort* WithFocus = nullptr;
};
