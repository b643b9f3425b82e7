// Calls, returns, jumps and switches: everything that moves IP between frames,
// and RunMethod, the native entry that runs a method to its end.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"

namespace trov3vm {
namespace {

// 存在しない関数番号%d：命令コード【 CALLFUNC 】
constexpr char kNoFunctionCallFunc[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x8A\xD6\x90\x94\x94\xD4\x8D\x86%d\x81\x46\x96\xBD"
    "\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CALLFUNC \x81\x7A";
// ローカルページの作成に失敗：命令コード【 CALLFUNC 】
constexpr char kLocalPageCallFunc[] =
    "\x83\x8D\x81\x5B\x83\x4A\x83\x8B\x83\x79\x81\x5B\x83\x57\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E"
    "\xB8\x94\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CALLFUNC \x81\x7A";
// 関数内変数の値設定で失敗：命令コード【 CALLFUNC 】
constexpr char kStoreArgsCallFunc[] =
    "\x8A\xD6\x90\x94\x93\xE0\x95\xCF\x90\x94\x82\xCC\x92\x6C\x90\xDD\x92\xE8\x82\xC5\x8E\xB8\x94"
    "\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CALLFUNC \x81\x7A";
// 引数の数が上限の256を超えています：命令コード【 %s 】
constexpr char kTooManyArguments[] =
    "\x88\xF8\x90\x94\x82\xCC\x90\x94\x82\xAA\x8F\xE3\x8C\xC0\x82\xCC"
    "256\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x46\x96\xBD\x97\xDF\x83\x52"
    "\x81\x5B\x83\x68\x81\x79 %s \x81\x7A";
// ヌル関数が呼び出されました：命令コード【 CALLFUNC2 】
constexpr char kNullFunction[] =
    "\x83\x6B\x83\x8B\x8A\xD6\x90\x94\x82\xAA\x8C\xC4\x82\xD1\x8F\x6F\x82\xB3\x82\xEA\x82\xDC\x82"
    "\xB5\x82\xBD\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CALLFUNC2 \x81\x7A";
// 存在しない関数番号 %d
constexpr char kNoFunctionMethod[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x8A\xD6\x90\x94\x94\xD4\x8D\x86 %d";
// NULLオブジェクトからメソッドが呼び出されました
constexpr char kNullObject[] =
    "NULL\x83\x49\x83\x75\x83\x57\x83\x46\x83\x4E\x83\x67\x82\xA9\x82\xE7\x83\x81\x83\x5C\x83\x62"
    "\x83\x68\x82\xAA\x8C\xC4\x82\xD1\x8F\x6F\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD";
// ローカルページの作成に失敗しました
constexpr char kLocalPageMethod[] =
    "\x83\x8D\x81\x5B\x83\x4A\x83\x8B\x83\x79\x81\x5B\x83\x57\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E"
    "\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// 引数の設定で失敗
constexpr char kStoreArgsMethod[] =
    "\x88\xF8\x90\x94\x82\xCC\x90\xDD\x92\xE8\x82\xC5\x8E\xB8\x94\x73";
// 状態が枯渇：命令コード【 RETURN 】
constexpr char kNoCallKind[] =
    "\x8F\xF3\x91\xD4\x82\xAA\x8C\xCD\x8A\x89\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81"
    "\x79 RETURN \x81\x7A";
// ローカルページのポップと解放に失敗しました
constexpr char kPopLocalFailed[] =
    "\x83\x8D\x81\x5B\x83\x4A\x83\x8B\x83\x79\x81\x5B\x83\x57\x82\xCC\x83\x7C\x83\x62\x83\x76\x82"
    "\xC6\x89\xF0\x95\xFA\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// ローカルページの取得に失敗：命令コード【 RETURN 】
constexpr char kNoLocalPage[] =
    "\x83\x8D\x81\x5B\x83\x4A\x83\x8B\x83\x79\x81\x5B\x83\x57\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E"
    "\xB8\x94\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 RETURN \x81\x7A";
// 命令コード【 RETURN 】でIP_Popを実行できません
constexpr char kNoReturnAddress[] =
    "\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 RETURN \x81\x7A\x82\xC5IP_Pop\x82\xF0\x8E"
    "\xC0\x8D\x73\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
// main関数の処理が終わりました。\nVMスタック残り = %d\n実在ページ数 = %d
constexpr char kMainEnded[] =
    "main\x8A\xD6\x90\x94\x82\xCC\x8F\x88\x97\x9D\x82\xAA\x8F\x49\x82\xED\x82\xE8\x82\xDC\x82\xB5"
    "\x82\xBD\x81\x42\nVM\x83\x58\x83\x5E\x83\x62\x83\x4E\x8E\x63\x82\xE8 = %d\n\x8E\xC0\x8D\xDD"
    "\x83\x79\x81\x5B\x83\x57\x90\x94 = %d";
// ページフレームの取得に失敗１：命令コード【 CMD_SJUMP 】
constexpr char kSJumpNoString[] =
    "\x83\x79\x81\x5B\x83\x57\x83\x74\x83\x8C\x81\x5B\x83\x80\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E"
    "\xB8\x94\x73\x82\x50\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CMD_SJUMP \x81"
    "\x7A";
// 存在しない文字列フレームを削除しようとしている：命令コード【 CMD_SJUMP 】
constexpr char kSJumpRelease[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x95\xB6\x8E\x9A\x97\xF1\x83\x74\x83\x8C\x81\x5B\x83"
    "\x80\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xC4\x82\xA2\x82\xE9"
    "\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CMD_SJUMP \x81\x7A";
// ネストした実行の中ではシナリオジャンプできません：命令コード【 CMD_SJUMP 】
constexpr char kSJumpNested[] =
    "\x83\x6C\x83\x58\x83\x67\x82\xB5\x82\xBD\x8E\xC0\x8D\x73\x82\xCC\x92\x86\x82\xC5\x82\xCD\x83"
    "\x56\x83\x69\x83\x8A\x83\x49\x83\x57\x83\x83\x83\x93\x83\x76\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CMD_SJUMP \x81\x7A";
// 関数【 %s 】は存在しません
constexpr char kSJumpNoFunction[] =
    "\x8A\xD6\x90\x94\x81\x79 %s \x81\x7A\x82\xCD\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1";
// 関数【 %s 】の情報取得に失敗しました
constexpr char kSJumpNoRecord[] =
    "\x8A\xD6\x90\x94\x81\x79 %s \x81\x7A\x82\xCC\x8F\xEE\x95\xF1\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8"
    "\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// 関数【 %s 】はシナリオ関数ではないのでジャンプできません
constexpr char kSJumpNotScenario[] =
    "\x8A\xD6\x90\x94\x81\x79 %s \x81\x7A\x82\xCD\x83\x56\x83\x69\x83\x8A\x83\x49\x8A\xD6\x90\x94"
    "\x82\xC5\x82\xCD\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x83\x57\x83\x83\x83\x93\x83\x76\x82\xC5\x82"
    "\xAB\x82\xDC\x82\xB9\x82\xF1";
// 無効なswitchテーブルです。命令コード【 CMD_SWITCH 】
constexpr char kBadSwitch[] =
    "\x96\xB3\x8C\xF8\x82\xC8switch\x83\x65\x81\x5B\x83\x75\x83\x8B\x82\xC5\x82\xB7\x81\x42\x96"
    "\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CMD_SWITCH \x81\x7A";
// 無効なswitchテーブルです。命令コード【 CMD_STRSWITCH 】
constexpr char kBadStrSwitch[] =
    "\x96\xB3\x8C\xF8\x82\xC8switch\x83\x65\x81\x5B\x83\x75\x83\x8B\x82\xC5\x82\xB7\x81\x42\x96"
    "\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CMD_STRSWITCH \x81\x7A";
// ページフレームの取得に失敗：命令コード【 CMD_STRSWITCH】
constexpr char kStrSwitchNoString[] =
    "\x83\x79\x81\x5B\x83\x57\x83\x74\x83\x8C\x81\x5B\x83\x80\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E"
    "\xB8\x94\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CMD_STRSWITCH\x81\x7A";
// 存在しない文字列フレームを削除しようとしている：命令コード【 STRSWITCH 】
constexpr char kStrSwitchRelease[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x95\xB6\x8E\x9A\x97\xF1\x83\x74\x83\x8C\x81\x5B\x83"
    "\x80\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xC4\x82\xA2\x82\xE9"
    "\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 STRSWITCH \x81\x7A";
// 存在しない関数番号%d：命令コード【 CallMessage 】
constexpr char kNoFunctionMessage[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x8A\xD6\x90\x94\x94\xD4\x8D\x86%d\x81\x46\x96\xBD"
    "\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CallMessage \x81\x7A";
// 存在しない文字列データー%d：命令コード【 CallMessage 】
constexpr char kNoMessageText[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x95\xB6\x8E\x9A\x97\xF1\x83\x66\x81\x5B\x83\x5E\x81"
    "\x5B%d\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CallMessage \x81\x7A";
// 文字列フレームの生成に失敗：命令コード【 CallMessage 】
constexpr char kMessageString[] =
    "\x95\xB6\x8E\x9A\x97\xF1\x83\x74\x83\x8C\x81\x5B\x83\x80\x82\xCC\x90\xB6\x90\xAC\x82\xC9\x8E"
    "\xB8\x94\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CallMessage \x81\x7A";
// ローカルページの作成に失敗：命令コード【 CallMessage 】
constexpr char kLocalPageMessage[] =
    "\x83\x8D\x81\x5B\x83\x4A\x83\x8B\x83\x79\x81\x5B\x83\x57\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E"
    "\xB8\x94\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CallMessage \x81\x7A";
// 関数内変数の値設定で失敗：命令コード【 CALLMessgae 】
constexpr char kStoreArgsMessage[] =
    "\x8A\xD6\x90\x94\x93\xE0\x95\xCF\x90\x94\x82\xCC\x92\x6C\x90\xDD\x92\xE8\x82\xC5\x8E\xB8\x94"
    "\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 CALLMessgae \x81\x7A";
// 存在しない関数番号%d：命令コード【 ONJUMP 】
constexpr char kNoFunctionOnJump[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x8A\xD6\x90\x94\x94\xD4\x8D\x86%d\x81\x46\x96\xBD"
    "\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 ONJUMP \x81\x7A";
// ローカルページの作成に失敗：命令コード【 ONJUMP 】
constexpr char kLocalPageOnJump[] =
    "\x83\x8D\x81\x5B\x83\x4A\x83\x8B\x83\x79\x81\x5B\x83\x57\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E"
    "\xB8\x94\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 ONJUMP \x81\x7A";
// 生成した関数ページ取得に失敗：命令コード【 ONJUMP 】
constexpr char kNoPageOnJump[] =
    "\x90\xB6\x90\xAC\x82\xB5\x82\xBD\x8A\xD6\x90\x94\x83\x79\x81\x5B\x83\x57\x8E\xE6\x93\xBE\x82"
    "\xC9\x8E\xB8\x94\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 ONJUMP \x81\x7A";
// 関数内変数の値設定で失敗：命令コード【 ONJUMP 】
constexpr char kStoreArgsOnJump[] =
    "\x8A\xD6\x90\x94\x93\xE0\x95\xCF\x90\x94\x82\xCC\x92\x6C\x90\xDD\x92\xE8\x82\xC5\x8E\xB8\x94"
    "\x73\x81\x46\x96\xBD\x97\xDF\x83\x52\x81\x5B\x83\x68\x81\x79 ONJUMP \x81\x7A";
// %s関数の中に処理が突入しました。
constexpr char kFuncGuard[] =
    "%s\x8A\xD6\x90\x94\x82\xCC\x92\x86\x82\xC9\x8F\x88\x97\x9D\x82\xAA\x93\xCB\x93\xFC\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// 【 %s 】関数の終端に到達しました
constexpr char kFuncEndGuard[] =
    "\x81\x79 %s \x81\x7A\x8A\xD6\x90\x94\x82\xCC\x8F\x49\x92\x5B\x82\xC9\x93\x9E\x92\x42\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD";
// %sファイルの終端に処理が到達しました
constexpr char kFileEndGuard[] =
    "%s\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x8F\x49\x92\x5B\x82\xC9\x8F\x88\x97\x9D\x82\xAA"
    "\x93\x9E\x92\x42\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// 【 SH_LOCALCREATE 】命令\n構造体フレームの作成に失敗しました StructNum = %d
constexpr char kLocalCreateFailed[] =
    "\x81\x79 SH_LOCALCREATE \x81\x7A\x96\xBD\x97\xDF\n\x8D\x5C\x91\xA2\x91\xCC\x83\x74\x83\x8C"
    "\x81\x5B\x83\x80\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD StructNum = %d";
// ローカルページが存在しません
constexpr char kNoLocalFrame[] =
    "\x83\x8D\x81\x5B\x83\x4A\x83\x8B\x83\x79\x81\x5B\x83\x57\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82"
    "\xDC\x82\xB9\x82\xF1";
// 範囲外アクセスエラー (Index = %d)
constexpr char kSlotOutOfRange[] =
    "\x94\xCD\x88\xCD\x8A\x4F\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B (Index = %d"
    ")";
// ページ削除に失敗しました Page = %d
constexpr char kDeleteFailed[] =
    "\x83\x79\x81\x5B\x83\x57\x8D\xED\x8F\x9C\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD Page = %d";
// 関数情報の取得に失敗しました。関数番号 = %d
constexpr char kRunMethodNoFunction[] =
    "\x8A\xD6\x90\x94\x8F\xEE\x95\xF1\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82"
    "\xDC\x82\xB5\x82\xBD\x81\x42\x8A\xD6\x90\x94\x94\xD4\x8D\x86 = %d";
// メソッドページの作成に失敗しました
constexpr char kRunMethodPage[] =
    "\x83\x81\x83\x5C\x83\x62\x83\x68\x83\x79\x81\x5B\x83\x57\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E"
    "\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// ローカルページのプッシュに失敗しました
constexpr char kRunMethodPush[] =
    "\x83\x8D\x81\x5B\x83\x4A\x83\x8B\x83\x79\x81\x5B\x83\x57\x82\xCC\x83\x76\x83\x62\x83\x56\x83"
    "\x85\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// 構造体ページ番号のプッシュに失敗しました
constexpr char kRunMethodStruct[] =
    "\x8D\x5C\x91\xA2\x91\xCC\x83\x79\x81\x5B\x83\x57\x94\xD4\x8D\x86\x82\xCC\x83\x76\x83\x62\x83"
    "\x56\x83\x85\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// 引数の設定に失敗しました
constexpr char kRunMethodArgs[] =
    "\x88\xF8\x90\x94\x82\xCC\x90\xDD\x92\xE8\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD";

// A call collects its argument words in a buffer of this size; a function that
// declares more is refused rather than read past it.
constexpr uint32_t kMaxArgumentWords = 256;
using ArgumentWords = std::array<VMValue, kMaxArgumentWords>;

enum class ReturnResult { kContinue, kStop, kError };

bool ArgumentCountFits(CTolvaVM& vm, const FunctionRecord& record, const char* instruction) {
  if (static_cast<uint32_t>(record.argumentCount) <= kMaxArgumentWords) return true;
  return vm.ReportVMError(kTooManyArguments, instruction);
}

// Pop order: the last argument first, as StoreArguments takes them.
bool PopArguments(CTolvaVM& vm, uint32_t count, ArgumentWords& words) {
  for (uint32_t k = 0; k < count; ++k) {
    if (vm.StackDepth() == 0) {
      vm.Pop();  // reports the underflow
      return false;
    }
    words[k] = vm.Pop();
  }
  return true;
}

// A frame that was made but could not be pushed owes its page back.
void DiscardFrame(CTolvaVM& vm, int32_t page) {
  vm.Memory().ReleasePage(page);
}

bool EnterMethod(CTolvaVM& vm, const FunctionRecord& record, int32_t object, const VMValue* words,
                 uint32_t count) {
  VMPage* page = nullptr;
  const int32_t pageNumber = vm.Memory().NewLocalFrameWithThis(record, object, &page);
  // Going on silently would run the caller on as if the method had returned.
  if (pageNumber < 0) return vm.ReportInstructionError("CALLMETHOD", kLocalPageMethod);
  if (!vm.PushLocalPage(pageNumber)) {
    DiscardFrame(vm, pageNumber);
    return false;
  }
  if (!vm.PushStructPage(object)) return false;
  if (count > 0 && !page->StoreArguments(count, words))
    return vm.ReportInstructionError("CALLMETHOD", kStoreArgsMethod);
  return vm.PushCallFrame(kCallMethod, vm.IPOffset(), record.address);
}

void EndOfMain(CTolvaVM& vm) {
  // main was entered with nothing pushed for it: never drop below the base.
  vm.DropWords(1);
  vm.Memory().ReleaseGlobalPage();
  vm.ReportVMError(kMainEnded, vm.StackDepth(), vm.CountLivePages());
}

// Ends the top frame by its call kind. `unwinding` is CMD_SJUMP's stop-at-bottom
// request; it also leaves IP alone, so the scenario function entered afterwards
// returns behind the CMD_SJUMP.
ReturnResult ReturnFromFrame(CTolvaVM& vm, bool unwinding) {
  int32_t kind = 0;
  if (!vm.CallKinds().Top(kind)) {
    vm.ReportVMError(kNoCallKind);
    return ReturnResult::kError;
  }
  if (kind == kCallGlobalObject) return ReturnResult::kStop;
  if (kind == kCallMethod || kind == kCallRunMethod) vm.PopStructPage();
  vm.CallKinds().Pop(kind);
  if (!vm.PopLocalPage()) {
    vm.ReportInstructionError("RETURN", kPopLocalFailed);
    return ReturnResult::kError;
  }
  // A destructor stopped by the user leaves its frame on top: go no further.
  if (vm.Halted()) return ReturnResult::kError;
  int32_t top = -1;
  if (!vm.LocalPages().Top(top)) {
    vm.ReportVMError(kNoLocalPage);
    return ReturnResult::kError;
  }
  if (top < 0 && unwinding) return ReturnResult::kStop;
  if (kind == kCallRunMethod || kind == kCallComparator) {
    vm.EndNestedRun();
    return ReturnResult::kContinue;
  }
  int32_t address = 0;
  if (!vm.ReturnAddresses().Pop(address)) {
    vm.ReportVMError(kNoReturnAddress);
    return ReturnResult::kError;
  }
  if (address == kReturnEndOfNestedRun) {
    vm.EndNestedRun();
  } else if (address == kReturnEndOfMain) {
    EndOfMain(vm);
  } else if (!unwinding) {
    vm.JumpTo(address);
  }
  return ReturnResult::kContinue;
}

// Unwinding through a RunMethod, comparator or global-constructor frame would end
// that nested run, and its native caller would then put back an IP that belongs
// to the frames just abandoned.
bool InsideNestedRun(CTolvaVM& vm) {
  for (const int32_t kind : vm.CallKinds().Entries())
    if (kind == kCallRunMethod || kind == kCallComparator) return true;
  for (const int32_t address : vm.ReturnAddresses().Entries())
    if (address == kReturnEndOfNestedRun) return true;
  return false;
}

// -1 is the tables' "no target", for a case as for the default.
void JumpToSwitchTarget(CTolvaVM& vm, int32_t target) {
  if (target != -1) vm.JumpTo(target);
}

}  // namespace

// ---- Calls (members) ----

bool CTolvaVM::EnterFunction(int32_t function) {
  const FunctionRecord* record = program_.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) return ReportVMError(kNoFunctionCallFunc, function);
  if (!ArgumentCountFits(*this, *record, "CALLFUNC")) return false;
  ProfilerBeginFunction(function);
  const uint32_t count = static_cast<uint32_t>(record->argumentCount);
  ArgumentWords words;
  if (!PopArguments(*this, count, words)) return false;
  VMPage* page = nullptr;
  const int32_t pageNumber = memory_.NewLocalFrame(*record, &page);
  if (pageNumber < 0) return ReportVMError(kLocalPageCallFunc);
  if (!PushLocalPage(pageNumber)) {
    DiscardFrame(*this, pageNumber);
    return false;
  }
  if (count > 0 && !page->StoreArguments(count, words.data()))
    return ReportVMError(kStoreArgsCallFunc);
  return PushCallFrame(kCallFunction, IPOffset(), record->address);
}

bool CTolvaVM::CallMethodNoParams(int32_t function, int32_t object) {
  if (object == -1) return ReportInstructionError("CALLMETHOD", kNullObject);
  const FunctionRecord* record = program_.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) return ReportVMError(kNoFunctionCallFunc, function);
  ProfilerBeginFunction(function);
  return EnterMethod(*this, *record, object, nullptr, 0);
}

bool CTolvaVM::RunMethod(int32_t function, int32_t structPage) {
  return RunMethod(structPage, function, {});
}

bool CTolvaVM::RunMethod(int32_t structPage, int32_t function, std::span<const int32_t> arguments) {
  // Halted or stopped, no script code may run: leave the frames untouched.
  if (!running_) return true;
  const FunctionRecord* record = program_.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) return ReportInstructionError("RunMethod", kRunMethodNoFunction, function);
  const uint32_t count = static_cast<uint32_t>(record->argumentCount);
  if (count > kMaxArgumentWords || arguments.size() < count)
    return ReportInstructionError("RunMethod", kRunMethodArgs);
  ProfilerBeginFunction(function);
  const int32_t savedIP = IPOffset();
  VMPage* page = nullptr;
  const int32_t pageNumber = memory_.NewLocalFrameWithThis(*record, structPage, &page);
  if (pageNumber < 0) return ReportInstructionError("RunMethod", kRunMethodPage);
  if (!PushLocalPage(pageNumber)) {
    DiscardFrame(*this, pageNumber);
    return ReportInstructionError("RunMethod", kRunMethodPush);
  }
  callKinds_.Push(kCallRunMethod);
  if (!PushStructPage(structPage)) return ReportInstructionError("RunMethod", kRunMethodStruct);
  if (count > 0) {
    ArgumentWords words;
    for (uint32_t k = 0; k < count; ++k) words[k] = arguments[count - 1 - k];
    if (!page->StoreArguments(count, words.data()))
      return ReportInstructionError("RunMethod", kRunMethodArgs);
  }
  // IP moves only once the frame stands, so a failure above leaves the caller's.
  if (!JumpTo(record->address)) return false;
  RunNested();
  ip_ = codeStart_ + savedIP;
  return true;
}

// ---- Jumps ----

void Exec_JUMP(CTolvaVM& vm) {
  vm.JumpTo(vm.FetchOperand());
}

void Exec_IFZ(CTolvaVM& vm) {
  const int32_t target = vm.FetchOperand();
  if (vm.Pop() == 0) vm.JumpTo(target);
}

void Exec_IFNZ(CTolvaVM& vm) {
  const int32_t target = vm.FetchOperand();
  if (vm.Pop() != 0) vm.JumpTo(target);
}

// ---- Calls and returns ----

void Exec_CALLFUNC(CTolvaVM& vm) {
  vm.EnterFunction(vm.FetchOperand());
}

void Exec_CALLFUNC2(CTolvaVM& vm) {
  vm.Pop();  // the functype number: the function value alone decides
  const int32_t function = vm.Pop();
  if (function == 0) {
    vm.ReportVMError(kNullFunction);
    return;
  }
  vm.EnterFunction(function);
}

void Exec_CALLMETHOD(CTolvaVM& vm) {
  const int32_t function = vm.FetchOperand();
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) {
    vm.ReportInstructionError("CALLMETHOD", kNoFunctionMethod, function);
    return;
  }
  if (!ArgumentCountFits(vm, *record, "CALLMETHOD")) return;
  vm.ProfilerBeginFunction(function);
  const uint32_t count = static_cast<uint32_t>(record->argumentCount);
  ArgumentWords words;
  if (!PopArguments(vm, count, words)) return;
  const int32_t object = vm.Pop();
  if (object == -1) {
    vm.ReportInstructionError("CALLMETHOD", kNullObject);
    return;
  }
  EnterMethod(vm, *record, object, words.data(), count);
}

void Exec_RETURN(CTolvaVM& vm) {
  ReturnFromFrame(vm, false);
}

void Exec_CMD_SJUMP(CTolvaVM& vm) {
  CMemoryFrameManager& memory = vm.Memory();
  const int32_t stringPage = vm.Pop();
  const VMPage* text = memory.GetPage(stringPage);
  if (text == nullptr) {
    vm.ReportVMError(kSJumpNoString);
    return;
  }
  const std::string name = text->GetString();
  if (!memory.ReleasePage(stringPage)) {
    vm.ReportVMError(kSJumpRelease);
    return;
  }
  if (InsideNestedRun(vm)) {
    vm.ReportVMError(kSJumpNested);
    return;
  }
  // Every round pops one call kind, so this ends within the stack's 256 entries.
  for (;;) {
    const ReturnResult result = ReturnFromFrame(vm, true);
    if (result == ReturnResult::kError) return;
    if (result == ReturnResult::kStop) break;
  }
  vm.ReturnAddresses().Clear();
  vm.ReturnAddresses().Push(kReturnEndOfMain);
  int32_t function = -1;
  if (!vm.Program().FindFunction(name, function)) {
    vm.ReportVMError(kSJumpNoFunction, name.c_str());
    return;
  }
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) {
    vm.ReportVMError(kSJumpNoRecord, name.c_str());
    return;
  }
  if (record->scenarioFlag != 1) {
    vm.ReportVMError(kSJumpNotScenario, name.c_str());
    return;
  }
  vm.EnterFunction(function);
}

void Exec_CallMessage(CTolvaVM& vm) {
  const int32_t message = vm.FetchOperand();
  const CScriptProgram& program = vm.Program();
  const int32_t function = program.messageFunction;
  if (function < 0) return;
  const FunctionRecord* record = program.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) {
    vm.ReportVMError(kNoFunctionMessage, function);
    return;
  }
  const char* text = program.GetMessage(static_cast<uint32_t>(message));
  if (text == nullptr) {
    vm.ReportVMError(kNoMessageText, message);
    return;
  }
  // Decided before the text page exists, which would otherwise be left behind.
  if (record->argumentCount != 3) return;
  CMemoryFrameManager& memory = vm.Memory();
  const int32_t textPage = memory.NewStringPage(text);
  if (textPage < 0) {
    vm.ReportVMError(kMessageString);
    return;
  }
  // (text, message count, message number), popped last first.
  const VMValue words[3] = {message, program.GetMessageCount(), textPage};
  VMPage* page = nullptr;
  const int32_t pageNumber = memory.NewLocalFrame(*record, &page);
  if (pageNumber < 0) {
    memory.ReleasePage(textPage);
    vm.ReportVMError(kLocalPageMessage);
    return;
  }
  if (!vm.PushLocalPage(pageNumber)) {
    DiscardFrame(vm, pageNumber);
    memory.ReleasePage(textPage);
    return;
  }
  if (!page->StoreArguments(3, words)) {
    vm.ReportVMError(kStoreArgsMessage);
    return;
  }
  vm.PushCallFrame(kCallFunction, vm.IPOffset(), record->address);
}

void Exec_ONJUMP(CTolvaVM& vm) {
  const CScriptProgram& program = vm.Program();
  const int32_t function = program.jumpFunction;
  if (function < 0) return;
  const VMValue value = vm.Pop();
  const FunctionRecord* record = program.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) {
    vm.ReportVMError(kNoFunctionOnJump, function);
    return;
  }
  if (record->argumentCount != 1) return;
  CMemoryFrameManager& memory = vm.Memory();
  const int32_t pageNumber = memory.NewLocalFrame(*record, nullptr);
  if (pageNumber < 0) {
    vm.ReportVMError(kLocalPageOnJump);
    return;
  }
  if (!vm.PushLocalPage(pageNumber)) {
    DiscardFrame(vm, pageNumber);
    return;
  }
  VMPage* page = memory.GetPage(pageNumber);
  if (page == nullptr) {
    vm.ReportVMError(kNoPageOnJump);
    return;
  }
  if (!page->StoreArguments(1, &value)) {
    vm.ReportVMError(kStoreArgsOnJump);
    return;
  }
  vm.PushCallFrame(kCallFunction, vm.IPOffset(), record->address);
}

// ---- Switches ----

void Exec_CMD_SWITCH(CTolvaVM& vm) {
  const int32_t table = vm.FetchOperand();
  const int32_t value = vm.Pop();
  const std::vector<SwitchTable>& tables = vm.Program().switchTables;
  if (static_cast<uint32_t>(table) >= tables.size()) {
    vm.ReportVMError(kBadSwitch);
    return;
  }
  const SwitchTable& cases = tables[static_cast<uint32_t>(table)];
  if (cases.type != 2) return;
  const auto found = cases.intCases.find(value);
  JumpToSwitchTarget(vm, found != cases.intCases.end() ? found->second : cases.defaultTarget);
}

void Exec_CMD_STRSWITCH(CTolvaVM& vm) {
  const int32_t table = vm.FetchOperand();
  const int32_t stringPage = vm.Pop();
  const std::vector<SwitchTable>& tables = vm.Program().switchTables;
  if (static_cast<uint32_t>(table) >= tables.size()) {
    vm.ReportVMError(kBadStrSwitch);
    return;
  }
  CMemoryFrameManager& memory = vm.Memory();
  const VMPage* text = memory.GetPage(stringPage);
  if (text == nullptr) {
    vm.ReportVMError(kStrSwitchNoString);
    return;
  }
  int32_t target = -1;
  if (tables[static_cast<uint32_t>(table)].FindString(text->GetString(), target))
    JumpToSwitchTarget(vm, target);
  if (!memory.ReleasePage(stringPage)) vm.ReportVMError(kStrSwitchRelease);
}

// ---- Guards: the compiler puts them where execution must never arrive ----

void Exec_FUNC_GUARD(CTolvaVM& vm) {
  const int32_t function = vm.FetchOperand();
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(function));
  if (record != nullptr) vm.ReportVMError(kFuncGuard, record->name.c_str());
}

void Exec_FUNC_END_GUARD(CTolvaVM& vm) {
  const int32_t function = vm.FetchOperand();
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(function));
  if (record != nullptr) vm.ReportVMError(kFuncEndGuard, record->name.c_str());
}

void Exec_FILE_END_GUARD(CTolvaVM& vm) {
  const int32_t file = vm.FetchOperand();
  std::string name;
  if (vm.Program().GetFileName(static_cast<uint32_t>(file), name))
    vm.ReportVMError(kFileEndGuard, name.c_str());
}

// ---- Struct objects held in local variables ----

void Exec_SH_LOCALCREATE(CTolvaVM& vm) {
  const int32_t slot = vm.FetchOperand();
  const int32_t structNumber = vm.FetchOperand();
  CMemoryFrameManager& memory = vm.Memory();
  const int32_t made = memory.NewStructPage(structNumber, true);
  // Stopped inside the constructor: its frame is still on top, the slot is not ours.
  if (vm.Halted()) return;
  if (made < 0) {
    vm.ReportVMError(kLocalCreateFailed, structNumber);
    return;
  }
  // Read after the constructor ran: its frame came and went meanwhile.
  VMPage* local = vm.LocalPage();
  if (local == nullptr) {
    memory.ReleasePage(made);
    vm.ReportInstructionError("SH_LOCALCREATE", kNoLocalFrame);
    return;
  }
  // The slot's old value is not released: the compiler pairs this with SH_LOCALDELETE.
  if (!local->SetSlot(static_cast<uint32_t>(slot), made)) {
    memory.ReleasePage(made);
    vm.ReportInstructionError("SH_LOCALCREATE", kSlotOutOfRange, slot);
  }
}

void Exec_SH_LOCALDELETE(CTolvaVM& vm) {
  const int32_t slot = vm.FetchOperand();
  VMPage* local = vm.LocalPage();
  VMValue object = -1;
  if (local == nullptr || !local->GetSlot(static_cast<uint32_t>(slot), object)) {
    vm.ReportInstructionError("SH_LOCALDELETE", kSlotOutOfRange, slot);
    return;
  }
  if (object == -1) return;
  if (!vm.Memory().ReleasePage(object)) {
    vm.ReportInstructionError("DeletePage", kDeleteFailed, object);
    return;
  }
  // The destructor ran in a frame of its own; unless it was stopped there, the
  // current page is ours again.
  if (vm.Halted()) return;
  if (VMPage* after = vm.LocalPage(); after != nullptr)
    after->SetSlot(static_cast<uint32_t>(slot), -1);
}

}  // namespace trov3vm
