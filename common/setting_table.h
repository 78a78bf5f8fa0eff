// The settings the product writes and reads, written once: each value's name, type and
// the default a reader gets when the value (or the key) is missing or has another type.
// Data and the builders of names made at run time, like the player's result table: the
// readers and writers are in common/settings.h (ReadSetting, WriteSetting), and every
// site names its row here, never the value's name as text.
//
// SETTINGS(X) calls X(Id, name, Type, preset) once per value; each row becomes the
// constant setting::Id. Types:
//   Dword         a DWORD of the product key
//   String        a string of the product key (the name "" is the key's default value)
//   SharedString  a string of the shared key (the codec libraries' paths)
//   DwordStem     DWORDs whose name is built at run time: the stem, a suffix appended
//                 with .With(suffix), and the one default of them all
//   BinaryStem    binary values whose name is built at run time (no default: a missing
//                 value reads as none)
// The stems and how their full names are built:
//   Gen_Tx_Skip          + a format's extension in upper case ("MP3"), or "Data"
//   VX_Port              + the family's port suffix ("D" for the player's streams); each
//                          suffix has a default port of its own: HttpPortSetting
//   Xc2_S                + the source codec's code as two digits ("Xc2_S02")
//   Xc_                  + a target's extension in upper case + "_RateMode_VBR",
//                          "_VBRQuality" or "_CBRBitrate": EncoderSettingRows, whose
//                          defaults are those of the MP3 rows (the WMA rows for "WMA"),
//                          not the stem's
//   Kor_Tx_LastTransfer  + the short digest of the player's unique id
//                          (LastTransferValueName, common/last_transfer.h)
//   Vc_                  + a folder's node type and kind in decimal + "S" (shown), "W"
//                          (widths) or "O" (order): the folder view's column layout
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace setting {

struct Dword {
  std::string_view name;
  std::uint32_t preset;
};

struct String {
  std::string_view name;
  std::string_view preset;
};

struct SharedString {
  std::string_view name;
  std::string_view preset;
};

// A DWORD row whose name was built from a stem; it reads and writes as its view, which
// holds its name: keep the BuiltDword while the view is used.
struct BuiltDword {
  std::string name;
  std::uint32_t preset;
  operator Dword() const { return {name, preset}; }
};

struct DwordStem {
  std::string_view stem;
  std::uint32_t preset;
  BuiltDword With(std::string_view suffix) const { return {std::string(stem).append(suffix), preset}; }
};

struct BinaryStem {
  std::string_view stem;
  std::string_view preset;  // always "": nothing stored
  std::string With(std::string_view suffix) const { return std::string(stem).append(suffix); }
};

// clang-format off
#define SETTINGS(X)                                                                              \
  /* installation and folders */                                                                 \
  X(InstallFolder,                      "",                                  String, "")         \
  X(Gen_AppDataDir,                     "Gen_AppDataDir",                    String, "")         \
  X(Gen_TempPath,                       "Gen_TempPath",                      String, "")         \
  X(Kor_InstallResult,                  "Kor_InstallResult",                 Dword,  0)          \
  X(Kor_SMPAffinity,                    "Kor_SMPAffinity",                   Dword,  1)          \
  X(JB_UseCLDriver,                     "JB_UseCLDriver",                    Dword,  1)          \
  /* general */                                                                                  \
  X(Gen_DisableCompletionConfirmations, "Gen_DisableCompletionConfirmations", Dword, 0)          \
  X(Gen_Acc_RightPaneAutoFocus,         "Gen_Acc_RightPaneAutoFocus",        Dword,  0)          \
  X(Gen_ExtBrowserPath,                 "Gen_ExtBrowserPath",                String, "xdg-open") \
  X(Gen_EnableSpreadsheetView,          "Gen_EnableSpreadsheetView",         Dword,  1)          \
  X(Gen_SpreadsheetColor,               "Gen_SpreadsheetColor",              Dword,  0x00FFE6E6) \
  X(Gen_EnableFullRowSelect,            "Gen_EnableFullRowSelect",           Dword,  1)          \
  X(Gen_TrackDefaultAction,             "Gen_TrackDefaultAction",            Dword,  0)          \
  /* the view styles' default is details (FVM_DETAILS) */                                          \
  X(Gen_AudioViewMode,                  "Gen_AudioViewMode",                 Dword,  4)          \
  X(Gen_DataViewMode,                   "Gen_DataViewMode",                  Dword,  4)          \
  /* the manager */                                                                              \
  X(Gen_DisableOmbMgrCloseConfirm,      "Gen_DisableOmbMgrCloseConfirm",     Dword,  0)          \
  X(Gen_Tx_EnableContextMenu,           "Gen_Tx_EnableContextMenu",          Dword,  1)          \
  X(Gen_DisableManagerTimeout,          "Gen_DisableManagerTimeout",         Dword,  0)          \
  X(Gen_DisableSystrayProgress,         "Gen_DisableSystrayProgress",        Dword,  0)          \
  /* the HTTP server */                                                                          \
  X(VX_Disable,                         "VX_Disable",                        Dword,  0)          \
  X(VX_Port,                            "VX_Port",                           DwordStem, 8045)    \
  /* a new installation serves this computer only; a remote peer, once allowed, signs in */      \
  X(VX_BlockRemote,                     "VX_BlockRemote",                    Dword,  1)          \
  X(VX_RequireAuthentication,           "VX_RequireAuthentication",          Dword,  1)          \
  X(VX_LogLocal,                        "VX_LogLocal",                       Dword,  0)          \
  X(VX_LogRemote,                       "VX_LogRemote",                      Dword,  0)          \
  X(VX_LogPages,                        "VX_LogPages",                       Dword,  0)          \
  X(VX_OldSkinMode,                     "VX_OldSkinMode",                    Dword,  0)          \
  X(VX_Skin,                            "VX_Skin",                           String, "")         \
  X(VX_TestSkinsDir,                    "VX_TestSkinsDir",                   String, "")         \
  /* the player's folder and its names */                                                        \
  X(JB_TrackDisplayFormat,              "JB_TrackDisplayFormat",             String, "%A - %L - %N - %T") \
  X(JB_Tx2PC_FilenameFormat,            "JB_Tx2PC_FilenameFormat",           String, "%A - %L - %N - %T.%C") \
  X(ForceUseDefaultFormatWithNoSlashes, "ForceUseDefaultFormatWithNoSlashes", String, "%A - %L - %N - %T.%C") \
  X(JB_ShowAllColumns,                  "JB_ShowAllColumns",                 Dword,  1)          \
  X(JB_DisableSummaryCounts,            "JB_DisableSummaryCounts",           Dword,  0)          \
  X(JB_ViewFirstColumnWidth,            "JB_ViewFirstColumnWidth",           Dword,  0)          \
  X(JB_PlaylistFirstColumnWidth,        "JB_PlaylistFirstColumnWidth",       Dword,  0)          \
  X(Vc_,                                "Vc_",                               BinaryStem, "")     \
  X(SQL_LastSearchQuery,                "SQL_LastSearchQuery",               String, "")         \
  X(SQL_LastQuery,                      "SQL_LastQuery",                     String, "")         \
  /* transfers to the player */                                                                  \
  X(Gen_Tx_Skip,                        "Gen_Tx_Skip",                       DwordStem, 0)       \
  X(Gen_Tx_DisableRecursion,            "Gen_Tx_DisableRecursion",           Dword,  0)          \
  X(Gen_Tx_AutoCloseDialog,             "Gen_Tx_AutoCloseDialog",            Dword,  0)          \
  X(Gen_Tx_DialogStayOpenOnSkips,       "Gen_Tx_DialogStayOpenOnSkips",      Dword,  0)          \
  X(Gen_Tx_ForceAlphaSort,              "Gen_Tx_ForceAlphaSort",             Dword,  0)          \
  X(JB_Tx_OverwritePlaylists,           "JB_Tx_OverwritePlaylists",          Dword,  0)          \
  X(JB_Tx_DisableAskAutoPlaylistCreation, "JB_Tx_DisableAskAutoPlaylistCreation", Dword, 0)      \
  X(JB_Tx_UseATM,                       "JB_Tx_UseATM",                      Dword,  0)          \
  X(JB_Tx_ITagPrompt,                   "JB_Tx_ITagPrompt",                  Dword,  0)          \
  X(JB_Tx_ITagSkip,                     "JB_Tx_ITagSkip",                    Dword,  0)          \
  X(JB_Tx_ITagFill,                     "JB_Tx_ITagFill",                    Dword,  1)          \
  X(JB_Tx_ITagFillWith,                 "JB_Tx_ITagFillWith",                String, "<Unknown>") \
  X(JB_EnableTimedTagReads,             "JB_EnableTimedTagReads",            Dword,  0)          \
  X(Kor_Tx_LastTransfer,                "Kor_Tx_LastTransfer",               BinaryStem, "")     \
  /* synchronisation */                                                                          \
  X(JB_Tx_EnableOTS,                    "JB_Tx_EnableOTS",                   Dword,  0)          \
  X(JB_Tx_SyncPath,                     "JB_Tx_SyncPath",                    String, "")         \
  X(JB_Tx_SyncFolderList,               "JB_Tx_SyncFolderList",              String, "")         \
  X(JB_Tx2PC_SyncPath,                  "JB_Tx2PC_SyncPath",                 String, "")         \
  X(JB_Tx_SyncLogging,                  "JB_Tx_SyncLogging",                 Dword,  0)          \
  /* transfers to the computer */                                                                \
  X(Gen_Tx2PC_PauseEnable,              "Gen_Tx2PC_PauseEnable",             Dword,  0)          \
  X(Gen_Tx2PC_PauseLength,              "Gen_Tx2PC_PauseLength",             Dword,  1)          \
  X(JB_Tx2PC_TagWriteBack,              "JB_Tx2PC_TagWriteBack",             Dword,  0)          \
  X(Kor_Tx2PC_LastFolder,               "Kor_Tx2PC_LastFolder",              String, "")         \
  /* tags from paths and written back */                                                         \
  X(ATM_DelimiterList,                  "ATM_DelimiterList",                 String, "-")        \
  X(ATM_UseFolders,                     "ATM_UseFolders",                    Dword,  0)          \
  X(ATM_DefaultAlbum,                   "ATM_DefaultAlbum",                  String, "Single")   \
  X(ATM_TWB_Enable,                     "ATM_TWB_Enable",                    Dword,  0)          \
  X(ATM_TWB_UseV1,                      "ATM_TWB_UseV1",                     Dword,  0)          \
  X(ATM_TWB_UseV2,                      "ATM_TWB_UseV2",                     Dword,  0)          \
  /* conversion */                                                                               \
  X(Xc2_On,                             "Xc2_On",                            Dword,  0)          \
  X(Xc2_RThr,                           "Xc2_RThr",                          Dword,  128)        \
  X(Xc2_S,                              "Xc2_S",                             DwordStem, 0)       \
  X(Xc_,                                "Xc_",                               DwordStem, 0)       \
  X(Xc_MP3_RateMode_CBR,                "Xc_MP3_RateMode_CBR",               Dword,  1)          \
  X(Xc_MP3_RateMode_VBR,                "Xc_MP3_RateMode_VBR",               Dword,  0)          \
  X(Xc_MP3_CBRBitrate,                  "Xc_MP3_CBRBitrate",                 Dword,  128)        \
  X(Xc_MP3_VBRQuality,                  "Xc_MP3_VBRQuality",                 Dword,  4)          \
  X(Xc_WMA_RateMode_CBR,                "Xc_WMA_RateMode_CBR",               Dword,  1)          \
  X(Xc_WMA_RateMode_VBR,                "Xc_WMA_RateMode_VBR",               Dword,  0)          \
  X(Xc_WMA_CBRBitrate,                  "Xc_WMA_CBRBitrate",                 Dword,  128)        \
  X(Xc_WMA_VBRQuality,                  "Xc_WMA_VBRQuality",                 Dword,  50)         \
  /* the codec libraries (shared key) */                                                         \
  X(AudibleRuntime,                     "iPodAudible.dll",                   SharedString, "")   \
  X(OggLibrary,                         "ogg.dll",                           SharedString, "")   \
  X(VorbisLibrary,                      "vorbis.dll",                        SharedString, "")   \
  X(FlacLibrary,                        "libFLAC.dll",                       SharedString, "")   \
  /* playback */                                                                                 \
  X(Lum_Compensation,                   "Lum_Compensation",                  Dword,  0)          \
  X(Lum_ExternalPlayer,                 "Lum_ExternalPlayer",                Dword,  0)          \
  /* the players' own pages */                                                                   \
  X(MV_EnableMaxMode,                   "MV_EnableMaxMode",                  Dword,  0)          \
  X(MV_AutoDetect,                      "MV_AutoDetect",                     Dword,  1)          \
  X(MV_ManualDriveLetter,               "MV_ManualDriveLetter",              String, "")         \
  X(MN_EnableMaxMode,                   "MN_EnableMaxMode",                  Dword,  1)          \
  X(MN_AutoDetect,                      "MN_AutoDetect",                     Dword,  1)          \
  X(MN_ManualDriveLetter,               "MN_ManualDriveLetter",              String, "")         \
  X(N2_HideInternalMemory,              "N2_HideInternalMemory",             Dword,  0)          \
  X(N2_HideFMTuner,                     "N2_HideFMTuner",                    Dword,  0)          \
  X(N2_CardReaderPath,                  "N2_CardReaderPath",                 String, "")         \
  /* the fill tool */                                                                            \
  X(FWN_RandomPath,                     "FWN_RandomPath",                    String, "")         \
  X(FWN_PlaylistPath,                   "FWN_PlaylistPath",                  String, "")         \
  /* addresses (the installer writes them) */                                                    \
  X(URL_Help,                           "URL_Help",                          String, "")         \
  X(URL_HelpATM,                        "URL_HelpATM",                       String, "")         \
  X(URL_HelpFWN,                        "URL_HelpFWN",                       String, "")         \
  X(URL_HelpSQL,                        "URL_HelpSQL",                       String, "")         \
  X(URL_HelpTagging,                    "URL_HelpTagging",                   String, "")         \
  X(URL_HelpTshooter,                   "URL_HelpTshooter",                  String, "")         \
  X(URL_SupportMail,                    "URL_SupportMail",                   String, "")         \
  X(URL_AlbumLookup,                    "URL_AlbumLookup",                   String, "")         \
  X(URL_Verdassy,                       "URL_Verdassy",                      String, "")         \
  X(URL_VerdassyPost,                   "URL_VerdassyPost",                  String, "")
// clang-format on

#define SETTING_ROW(Id, name, Type, preset) inline constexpr Type Id{name, preset};
SETTINGS(SETTING_ROW)
#undef SETTING_ROW

// "VX_Port" + suffix, with the suffix's own default port (the stem's for an unknown one).
inline BuiltDword HttpPortSetting(std::string_view suffix) {
  struct Port {
    std::string_view suffix;
    std::uint32_t port;
  };
  static constexpr Port kPorts[] = {{"X", 8045}, {"M", 8042}, {"1", 8044}, {"P", 8046},
                                    {"D", 8047}, {"R", 8048}, {"I", 8049}};
  BuiltDword row = VX_Port.With(suffix);
  for (const Port& p : kPorts) {
    if (p.suffix == suffix) row.preset = p.port;
  }
  return row;
}

// The encoder's settings for a target, by its extension in upper case.
struct EncoderRows {
  BuiltDword vbr;
  BuiltDword quality;
  BuiltDword bitrate;
};
inline EncoderRows EncoderSettingRows(std::string_view upperExtension) {
  const bool wma = upperExtension == "WMA";
  const std::string stem = std::string(Xc_.stem).append(upperExtension);
  return {{stem + "_RateMode_VBR", (wma ? Xc_WMA_RateMode_VBR : Xc_MP3_RateMode_VBR).preset},
          {stem + "_VBRQuality", (wma ? Xc_WMA_VBRQuality : Xc_MP3_VBRQuality).preset},
          {stem + "_CBRBitrate", (wma ? Xc_WMA_CBRBitrate : Xc_MP3_CBRBitrate).preset}};
}

}  // namespace setting
