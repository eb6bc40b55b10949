#include "engine/fs/FolderListing.h"
#include "engine/names/FileExt.h"
#include "engine/names/Replace.h"
#include "settings/SettingsStore.h"
#include "ui/base/ErrorBox.h"
#include "ui/order/ListOrder.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/widgets/DriveSelector.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/FolderList.h"
#include "ui/widgets/ParameterFields.h"
#include "ui/window/MainWindow.h"
#include "ui_MainWindow.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quavine {
namespace {

// The settings key's own values; the parameter rows follow them.
constexpr std::string_view KeySection = "";
constexpr std::string_view FolderValue = "Folder";
constexpr std::string_view PageValue = "ActivePage";
// The file list's own section: its order is no page's parameter, and no run's record holds it.
constexpr std::string_view FilesSection = "Files";
constexpr std::string_view SortByValue = "SortBy";
// The syntax of the stored replacement; a file without it was written when a backslash stood
// for itself.
constexpr std::string_view ReplaceSection = "Replace";
constexpr std::string_view ReplaceSyntaxValue = "Version";
constexpr std::int32_t FirstReplaceSyntax = 1;

// Reads one stored value. A value that cannot be read costs only itself: it takes `fallback`,
// and its message is kept for the error box.
template <typename T, typename TRead>
T ReadOrDefault(TRead read, T fallback, QStringList& errors)
{
    try {
        return read();
    } catch (const TSettingsError& error) {
        errors.append(QString::fromUtf8(error.what()));
        return fallback;
    }
}

// Shows the stored folder. A folder that is gone is shown as its mount's root, as choosing a
// mount with no folder shown on it in this run does; one that cannot be read, as the nearest
// folder above it that can. Only folders shown are remembered by the drive selector, so
// choosing the mount never tries the stored folder again.
void ShowStoredFolder(Ui::TMainForm& ui, const std::string& stored, QStringList& errors)
{
    const std::string folder = NormalFolderPath(stored);
    const std::string shown =
        FolderExists(folder) ? folder : TDriveSelector::MountRootOf(ui.Drive->Roots(), folder);
    if (shown.empty())
        return;
    if (const int error = ShowFolderOrAbove(*ui.Directory, shown, "/"); error != 0)
        errors.append(FolderErrorText(shown, error));
}

void LoadRow(const QWidget& form, const TSettingsStore& store, const TParamDef& def,
             QStringList& errors)
{
    switch (def.Kind) {
    case TParamKind::pkText: {
        const std::string text = ReadOrDefault(
            [&] { return store.ReadText(def.Section, def.ValueName, FirstRunText(def)); },
            std::string(FirstRunText(def)), errors);
        SetParameter(form, def, std::string_view(text));
        break;
    }
    case TParamKind::pkFlag: {
        const bool flag = ReadOrDefault(
            [&] { return store.ReadFlag(def.Section, def.ValueName, def.FirstRun != 0); },
            def.FirstRun != 0, errors);
        SetParameter(form, def, std::int32_t{flag ? 1 : 0});
        break;
    }
    case TParamKind::pkNumber:
    case TParamKind::pkChoice:
        SetParameter(form, def,
                     ReadOrDefault(
                         [&] { return store.ReadNumber(def.Section, def.ValueName, def.FirstRun); },
                         def.FirstRun, errors));
        break;
    }
}

void SaveRow(TSettingsStore& store, const TParamDef& def, const TParameters& values)
{
    VisitField(
        values, def,
        [&](const std::string& value) { store.WriteText(def.Section, def.ValueName, value); },
        [&](std::int32_t value) { store.WriteNumber(def.Section, def.ValueName, value); },
        [&](bool value) { store.WriteFlag(def.Section, def.ValueName, value); });
}

} // namespace

QStringList TMainForm::LoadSettings()
{
    QStringList errors;
    const TSettingsStore store;
    // Told here, once; the file is then never replaced in this run, since the window shows
    // defaults rather than what the file holds.
    if (const std::optional<TSettingsError>& failure = store.OpenFailure()) {
        errors.append(QString::fromUtf8(failure->what()));
        m_settingsKept = true;
    }

    const std::string programFolder = ProgramFolderFile("");
    std::string folder =
        ReadOrDefault([&] { return store.ReadText(KeySection, FolderValue, programFolder); },
                      programFolder, errors);
    // An empty folder names no place at all; it is taken as no folder stored.
    if (folder.empty())
        folder = programFolder;
    // Before the folder is shown, whose reading then takes the order.
    m_order->SetSortBy(
        ReadOrDefault([&] { return store.ReadNumber(FilesSection, SortByValue, sbName); },
                      std::int32_t{sbName}, errors));
    if (!ShowStartFolder(errors))
        ShowStoredFolder(*m_ui, folder, errors);

    std::int32_t page =
        ReadOrDefault([&] { return store.ReadNumber(KeySection, PageValue, opInsert); },
                      std::int32_t{opInsert}, errors);
    // No node leads to the Numbering page, and its node is about to go: a stored 4 (only a hand
    // edit makes one) is taken like any other page without a node, leaving the initial page.
    if (page == opNumbering)
        page = -1;
    SelectPage(page);

    for (const TParamDef& def : ParameterTable()) {
        if (def.IsStored())
            LoadRow(*this, store, def, errors);
    }
    const std::int32_t syntax = ReadOrDefault(
        [&] { return store.ReadNumber(ReplaceSection, ReplaceSyntaxValue, FirstReplaceSyntax); },
        FirstReplaceSyntax, errors);
    TParameters read = ReadParameters(*this);
    const std::string replaceWith = read.ReplaceWith;
    UpgradeReplaceSyntax(read, syntax);
    if (read.ReplaceWith != replaceWith)
        SetParameter(*this, *FindParameter("ReplaceWith"), std::string_view(read.ReplaceWith));
    // A choice of none raises no click, so the position field is set for the choice as it is.
    RemoveStartFromClick();
    m_preview->LoadSettings(store, errors);
    return errors;
}

void TMainForm::SaveSettings()
{
    if (m_settingsKept)
        return;
    TSettingsStore store;
    // With no folder shown at all the stored one stays: an empty folder would name no place.
    if (const std::string& folder = m_ui->Directory->Folder(); !folder.empty())
        store.WriteText(KeySection, FolderValue, folder);
    store.WriteNumber(KeySection, PageValue, m_ui->Notebook->currentIndex());
    store.WriteNumber(FilesSection, SortByValue, m_order->SortBy());
    const TParameters values = ReadParameters(*this);
    for (const TParamDef& def : ParameterTable()) {
        if (def.IsStored())
            SaveRow(store, def, values);
    }
    store.WriteNumber(ReplaceSection, ReplaceSyntaxValue, ReplaceSyntaxVersion);
    m_preview->SaveSettings(store);
    store.Commit();
}

} // namespace quavine
