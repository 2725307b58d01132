#pragma once
// What both front ends show the same: the window's design sizes, its texts, its controls'
// accessible names, and the program's own messages. Each front end draws these with its toolkit;
// none keeps a copy of its own.

namespace FormDesign {

// The client area and the rows of the controls, in pixels at the 96-dpi design size (each toolkit
// scales them to the monitor): the text box takes what the list and the button leave.
inline constexpr int Dpi = 96;
inline constexpr int ClientWidth = 694;
inline constexpr int ClientHeight = 270;
inline constexpr int ListHeight = 100;
inline constexpr int ButtonHeight = 25;
// The controls' font size, in points, in the system's menu font.
inline constexpr int FontPoints = 12;

}  // namespace FormDesign

namespace FormTexts {

inline constexpr char16_t Title[] = u"Tamsurin";
// Shown in the caption while a close waits for the list's lock.
inline constexpr char16_t SavingTitle[] = u"Tamsurin - 保存しています…";
// What the system's screen of programs holding the session's end says while the list is saved.
inline constexpr char16_t SavingReason[] = u"サーチエンジンリストを保存しています";
inline constexpr char16_t ButtonCaption[] = u"検索(&S)";
inline constexpr char16_t MemoName[] = u"検索語";
inline constexpr char16_t ListName[] = u"サーチエンジンリスト";
// The Yes/No box's buttons where the toolkit does not name them in the program's language.
inline constexpr char16_t YesButton[] = u"はい(&Y)";
inline constexpr char16_t NoButton[] = u"いいえ(&N)";

inline constexpr char16_t ListMissing[] = u"search.lstがありません";
inline constexpr char16_t ListEmpty[] = u"サーチエンジンリストが空です";
inline constexpr char16_t QueryShortened[] = u"検索語が長すぎるため、末尾を切り詰めて検索しました";
inline constexpr char16_t TicksLostQuestion[] =
    u"チェックの変更を保存できません。閉じると変更は失われます。このまま閉じますか？";
inline constexpr char16_t WindowNotCreated[] =
    u"ウィンドウを作成できないため、Tamsurinを起動できません";

}  // namespace FormTexts
