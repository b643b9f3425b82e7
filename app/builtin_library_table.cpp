#include "app/builtin_library_table.h"

#include <cstring>

#include "app/input/input_engine.h"
#include "app/main_ex_file_library.h"
#include "app/uzo_factory_library.h"
#include "debugger/output_log_library.h"
#include "debugger/script_log.h"
#include "engine3d/script/harro_engine_library.h"
#include "graphics/plugins/draw_graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "gui/gui_engine_library.h"
#include "libs/adv_engine.h"
#include "libs/clipboard_library.h"
#include "libs/common_system_data.h"
#include "libs/dunlo_model_engine.h"
#include "libs/file_dialog_library.h"
#include "libs/file_operation_library.h"
#include "libs/http_downloader.h"
#include "libs/input_string_library.h"
#include "libs/math_library.h"
#include "libs/msg_skip.h"
#include "libs/pass_register.h"
#include "libs/system_service.h"
#include "libs/vs_file.h"
#include "parts/parts_engine_library.h"
#include "sound/sound_engine_library.h"
#include "sprite/sprite_engine_library.h"

namespace trov0 {

namespace {

using libs::BuiltinLibrary;

// ORDER: the binder's (libs/builtin_libraries.cpp).
const BuiltinLibrary kTable[] = {
    {"MainSystem", {}, nullptr},
    {"SurfaceFactory", {}, nullptr},
    {"Math", libs::MathFunctionNames(), &libs::DispatchMath},
    {"DunloModelEngine", dunlo::DunloModelEngineFunctionNames(), &dunlo::DispatchDunloModelEngine},
    {"QRDLoader", {}, nullptr},
    {"FileOperation", libs::FileOperationFunctionNames(), &libs::DispatchFileOperation},
    {"Graph", {}, nullptr},
    {"DecodeCG", {}, nullptr},
    {"DecodeOGG", {}, nullptr},
    {"EncodeCG", {}, nullptr},
    {"KZTLoader", {}, nullptr},
    {"UmboInputEngine", umbo::UmboInputEngineFunctionNames(), &umbo::DispatchUmboInputEngine},
    {"DrawPluginManager", drawpluginmanager::DrawPluginManagerFunctionNames(),
     &drawpluginmanager::DispatchDrawPluginManager},
    {"DrawGraph", drawgraph::DrawGraphFunctionNames(), &drawgraph::DispatchDrawGraph},
    {"ViewTransition", {}, nullptr},
    {"VSFile", vsfile::VSFileFunctionNames(), &vsfile::DispatchVSFile},
    {"SystemService", libs::SystemServiceFunctionNames(), &libs::DispatchSystemService},
    {"PassRegister", passregister::PassRegisterFunctionNames(),
     &passregister::DispatchPassRegister},
    {"CommonSystemData", commonsystemdata::CommonSystemDataFunctionNames(),
     &commonsystemdata::DispatchCommonSystemData},
    {"InputString", libs::InputStringFunctionNames(), &libs::DispatchInputString},
    {"OutputLog", dplogviewer::OutputLogFunctionNames(), &dplogviewer::DispatchOutputLog},
    {"MsgSkip", libs::MsgSkipFunctionNames(), &libs::DispatchMsgSkip},
    {"PirraSoundEngine", pirra::PirraSoundEngineFunctionNames(), &pirra::DispatchPirraSoundEngine},
    {"WendleLogViewer", wendle::WendleLogViewerFunctionNames(), &wendle::DispatchWendleLogViewer},
    {"UZOLoader", {}, nullptr},
    {"KobarADVEngine", libs::KobarADVEngineFunctionNames(), &libs::DispatchKobarADVEngine},
    {"DecodeYIP", {}, nullptr},
    {"FennoSpriteEngine", fenno::FennoSpriteEngineFunctionNames(),
     &fenno::DispatchFennoSpriteEngine},
    // The bound dispatcher also runs the one name bound without a number.
    {"PartsEngine", partsengine::PartsEngineFunctionNames(),
     &partsengine::DispatchPartsEngineBound},
    {"GUIEngine", guiengine::GUIEngineFunctionNames(), &guiengine::DispatchGUIEngine},
    {"UZOFactory", uzofactory::UZOFactoryFunctionNames(), &uzofactory::DispatchUZOFactory},
    {"MainEXFile", mainex::MainEXFileFunctionNames(), &mainex::DispatchMainEXFile},
    {"FileDialog", filedialog::FileDialogFunctionNames(), &filedialog::DispatchFileDialog},
    {"HarroEngine", harroengine::HarroEngineFunctionNames(),
     &harroengine::DispatchHarroEngineFunction},
    {"HTTPDownloader", httpdownloader::HTTPDownloaderFunctionNames(),
     &httpdownloader::DispatchHTTPDownloader},
    {"Clipboard", libs::ClipboardFunctionNames(), &libs::DispatchClipboard},
};
static_assert(std::size(kTable) == libs::kBuiltinLibraryCount);

}  // namespace

std::span<const libs::BuiltinLibrary> BuiltinLibraryTable() {
  return kTable;
}

bool RegisterBuiltinLibraries() {
  const auto binderOrder = libs::BuiltinLibraries();
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const BuiltinLibrary& row = kTable[i];
    if (std::strcmp(row.name, binderOrder[i].name) != 0) return false;
    if (!libs::RegisterBuiltinLibrary(row.name, row.functionNames, row.dispatcher)) return false;
  }
  return true;
}

}  // namespace trov0
