#include "platform/shaderc/tree_fold.h"

// The installed glslang is built with its HLSL front end; this exposes its switches.
#define ENABLE_HLSL 1
#include <glslang/MachineIndependent/localintermediate.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {
namespace {

using glslang::TIntermAggregate;
using glslang::TIntermBinary;
using glslang::TIntermSelection;
using glslang::TIntermSequence;
using glslang::TIntermSymbol;
using glslang::TIntermTyped;
using glslang::TIntermUnary;

struct Startup {
  long long value = 0;
  bool set = false;    // by a constant, once, at the top
  bool safe = true;    // nothing else writes it, or might
  uint32_t reads = 0;  // in function bodies
};
using Startups = std::unordered_map<long long, Startup>;

bool IsScalarWord(const glslang::TType& type) {
  const auto basic = type.getBasicType();
  return type.isScalar() && !type.isArray() &&
         (basic == glslang::EbtInt || basic == glslang::EbtUint || basic == glslang::EbtBool);
}

bool IsStatic(const TIntermSymbol& symbol) {
  return symbol.getQualifier().storage == glslang::EvqGlobal && IsScalarWord(symbol.getType());
}

bool ConstantWord(TIntermTyped* node, long long& value) {
  const glslang::TIntermConstantUnion* c = node->getAsConstantUnion();
  if (c == nullptr || !IsScalarWord(c->getType()) || c->getConstArray().size() != 1) return false;
  const glslang::TConstUnion& u = c->getConstArray()[0];
  switch (c->getBasicType()) {
    case glslang::EbtInt:
      value = u.getIConst();
      return true;
    case glslang::EbtUint:
      value = u.getUConst();
      return true;
    default:
      value = u.getBConst() ? 1 : 0;
      return true;
  }
}

// `static int x = constant;` at the top: the static it sets, or null.
const TIntermSymbol* SettingOf(TIntermNode* node, long long& value) {
  TIntermBinary* assign = node->getAsBinaryNode();
  if (assign == nullptr || assign->getOp() != glslang::EOpAssign) return nullptr;
  const TIntermSymbol* target = assign->getLeft()->getAsSymbolNode();
  return target != nullptr && IsStatic(*target) && ConstantWord(assign->getRight(), value)
             ? target
             : nullptr;
}

bool IsFunction(TIntermNode* node) {
  const TIntermAggregate* a = node->getAsAggregate();
  return a != nullptr && a->getOp() == glslang::EOpFunction;
}

// Counts reads of the statics and marks those used in any way that could write them.
class ReadCounter final : public glslang::TIntermTraverser {
 public:
  explicit ReadCounter(Startups& startups) : startups_(startups) {}

  void visitSymbol(TIntermSymbol* symbol) override {
    const auto found = startups_.find(symbol->getId());
    if (found == startups_.end()) return;
    ++found->second.reads;
    if (!OnlyReads(getParentNode(), symbol)) found->second.safe = false;
  }

 private:
  static bool OnlyReads(TIntermNode* parent, TIntermNode* child) {
    if (parent == nullptr) return false;
    if (const TIntermBinary* b = parent->getAsBinaryNode()) return !b->modifiesState();
    if (const TIntermUnary* u = parent->getAsUnaryNode()) return !u->modifiesState();
    if (const TIntermSelection* s = parent->getAsSelectionNode()) return s->getCondition() == child;
    return false;
  }

  Startups& startups_;
};

class Folder {
 public:
  explicit Folder(const Startups& startups) : startups_(startups) {}

  // What stands in a statement's place: itself, the branch taken, or nothing.
  TIntermNode* Statement(TIntermNode* node) {
    if (node == nullptr) return nullptr;
    TIntermSelection* s = node->getAsSelectionNode();
    long long taken = 0;
    if (s != nullptr && s->getBasicType() == glslang::EbtVoid && Evaluate(s->getCondition(), taken))
      return Statement(taken != 0 ? s->getTrueBlock() : s->getFalseBlock());
    Inside(node);
    return node;
  }

  void Inside(TIntermNode* node) {
    if (node == nullptr) return;
    if (TIntermAggregate* a = node->getAsAggregate()) {
      if (a->getOp() == glslang::EOpSequence)
        Statements(a->getSequence());
      else
        for (TIntermNode* child : a->getSequence()) Inside(child);
    } else if (TIntermBinary* b = node->getAsBinaryNode()) {
      Inside(b->getLeft());
      Inside(b->getRight());
    } else if (TIntermUnary* u = node->getAsUnaryNode()) {
      Inside(u->getOperand());
    } else if (TIntermSelection* s = node->getAsSelectionNode()) {
      Inside(s->getCondition());
      if (s->getBasicType() == glslang::EbtVoid) {
        Branch(s, s->getTrueBlock(), &TIntermSelection::setTrueBlock);
        Branch(s, s->getFalseBlock(), &TIntermSelection::setFalseBlock);
      } else {
        Inside(s->getTrueBlock());
        Inside(s->getFalseBlock());
      }
    } else if (glslang::TIntermLoop* l = node->getAsLoopNode()) {
      Inside(l->getBody());
      Inside(l->getTest());
      Inside(l->getTerminal());
    } else if (glslang::TIntermSwitch* w = node->getAsSwitchNode()) {
      Inside(w->getCondition());
      Inside(w->getBody());
    } else if (glslang::TIntermBranch* r = node->getAsBranchNode()) {
      Inside(r->getExpression());
    }
  }

 private:
  void Branch(TIntermSelection* s, TIntermNode* block,
              void (TIntermSelection::*set)(TIntermTyped*)) {
    TIntermNode* kept = Statement(block);
    if (kept == block) return;
    // A branch statement is not typed and cannot take the slot; it keeps its `if`.
    if (kept == nullptr || kept->getAsTyped() != nullptr)
      (s->*set)(kept == nullptr ? nullptr : kept->getAsTyped());
  }

  void Statements(TIntermSequence& list) {
    const bool labelled = std::any_of(list.begin(), list.end(), [](TIntermNode* n) {
      const glslang::TIntermBranch* b = n->getAsBranchNode();
      return b != nullptr &&
             (b->getFlowOp() == glslang::EOpCase || b->getFlowOp() == glslang::EOpDefault);
    });
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      TIntermNode* kept = Statement(list[i]);
      if (kept == nullptr) continue;
      list[out++] = kept;
      const glslang::TIntermBranch* b = kept->getAsBranchNode();
      if (!labelled && b != nullptr &&
          (b->getFlowOp() == glslang::EOpReturn || b->getFlowOp() == glslang::EOpKill))
        break;
    }
    list.resize(out);
  }

  bool Evaluate(TIntermTyped* node, long long& value) const {
    if (node == nullptr) return false;
    if (ConstantWord(node, value)) return true;
    if (const TIntermSymbol* symbol = node->getAsSymbolNode()) {
      const auto found = startups_.find(symbol->getId());
      if (found == startups_.end() || !found->second.set || !found->second.safe) return false;
      value = found->second.value;
      return true;
    }
    if (TIntermUnary* u = node->getAsUnaryNode()) {
      if (!Evaluate(u->getOperand(), value)) return false;
      switch (u->getOp()) {
        case glslang::EOpLogicalNot:
          value = value == 0;
          return true;
        case glslang::EOpConvIntToBool:
        case glslang::EOpConvUintToBool:
          value = value != 0;
          return true;
        case glslang::EOpConvBoolToInt:
        case glslang::EOpConvBoolToUint:
          return true;
        case glslang::EOpConvIntToUint:
          value = static_cast<uint32_t>(value);
          return true;
        case glslang::EOpConvUintToInt:
          value = static_cast<int32_t>(static_cast<uint32_t>(value));
          return true;
        default:
          return false;
      }
    }
    TIntermBinary* b = node->getAsBinaryNode();
    long long left = 0, right = 0;
    if (b == nullptr || !IsScalarWord(b->getLeft()->getType()) ||
        !IsScalarWord(b->getRight()->getType()) || !Evaluate(b->getLeft(), left) ||
        !Evaluate(b->getRight(), right))
      return false;
    switch (b->getOp()) {
      case glslang::EOpEqual:
        value = left == right;
        return true;
      case glslang::EOpNotEqual:
        value = left != right;
        return true;
      case glslang::EOpLessThan:
        value = left < right;
        return true;
      case glslang::EOpGreaterThan:
        value = left > right;
        return true;
      case glslang::EOpLessThanEqual:
        value = left <= right;
        return true;
      case glslang::EOpGreaterThanEqual:
        value = left >= right;
        return true;
      case glslang::EOpLogicalAnd:
        value = left != 0 && right != 0;
        return true;
      case glslang::EOpLogicalOr:
        value = left != 0 || right != 0;
        return true;
      default:
        return false;
    }
  }

  const Startups& startups_;
};

// Where a static's setting stands in the top-level code.
struct SettingAt {
  TIntermSequence* list;
  size_t index;
};

// Reads anywhere but in the settings themselves; a use that could write a static
// marks it unsafe.
void CountReads(TIntermSequence& root, Startups& startups) {
  for (auto& [id, s] : startups) s.reads = 0;
  ReadCounter counter(startups);
  for (TIntermNode* node : root) {
    const TIntermAggregate* a = node->getAsAggregate();
    if (a != nullptr && a->getOp() == glslang::EOpLinkerObjects) continue;
    if (a == nullptr || a->getOp() != glslang::EOpSequence) {
      node->traverse(&counter);
      continue;
    }
    for (TIntermNode* item : a->getSequence()) {
      long long value = 0;
      if (SettingOf(item, value) == nullptr) item->traverse(&counter);
    }
  }
}

// Functions reached from the entry point through calls left in the tree.
void DropUncalledFunctions(TIntermSequence& root, const std::string& entry) {
  std::unordered_map<std::string, TIntermNode*> functions;
  for (TIntermNode* node : root)
    if (IsFunction(node)) functions.emplace(node->getAsAggregate()->getName().c_str(), node);
  if (functions.find(entry) == functions.end()) return;
  class Calls final : public glslang::TIntermTraverser {
   public:
    bool visitAggregate(glslang::TVisit, TIntermAggregate* a) override {
      if (a->getOp() == glslang::EOpFunctionCall) names.emplace_back(a->getName().c_str());
      return true;
    }
    std::vector<std::string> names;
  } calls;
  std::unordered_set<std::string> reached{entry};
  std::vector<std::string> pending{entry};
  while (!pending.empty()) {
    const auto found = functions.find(pending.back());
    pending.pop_back();
    if (found == functions.end()) continue;
    calls.names.clear();
    found->second->traverse(&calls);
    for (std::string& name : calls.names)
      if (reached.insert(name).second) pending.push_back(std::move(name));
  }
  root.erase(std::remove_if(root.begin(), root.end(),
                            [&](TIntermNode* node) {
                              return IsFunction(node) &&
                                     reached.count(node->getAsAggregate()->getName().c_str()) == 0;
                            }),
             root.end());
}

}  // namespace

void FoldStartupBranches(glslang::TIntermediate& program) {
  TIntermAggregate* top = program.getTreeRoot() ? program.getTreeRoot()->getAsAggregate() : nullptr;
  if (top == nullptr || top->getOp() != glslang::EOpSequence) return;
  TIntermSequence& root = top->getSequence();
  Startups startups;
  std::unordered_map<long long, SettingAt> settings;
  for (TIntermNode* node : root) {
    TIntermAggregate* group = node->getAsAggregate();
    if (group == nullptr || group->getOp() != glslang::EOpSequence) continue;
    TIntermSequence& list = group->getSequence();
    for (size_t i = 0; i < list.size(); ++i) {
      long long value = 0;
      const TIntermSymbol* target = SettingOf(list[i], value);
      if (target == nullptr) continue;
      Startup& s = startups[target->getId()];
      s.safe = s.safe && !s.set;  // set twice: leave it alone
      s.set = true;
      s.value = value;
      settings[target->getId()] = {&list, i};
    }
  }
  if (startups.empty()) return;
  CountReads(root, startups);
  Folder folder(startups);
  for (TIntermNode* node : root)
    if (IsFunction(node)) folder.Inside(node);
  DropUncalledFunctions(root, program.getEntryPointMangledName());
  // Statics no longer read lose their setting and declaration.
  CountReads(root, startups);
  std::unordered_set<long long> unread;
  for (const auto& [id, s] : startups)
    if (s.safe && s.set && s.reads == 0) unread.insert(id);
  if (unread.empty()) return;
  std::unordered_set<TIntermSequence*> changed;
  for (long long id : unread) {
    const SettingAt& at = settings[id];
    (*at.list)[at.index] = nullptr;
    changed.insert(at.list);
  }
  for (TIntermSequence* list : changed)
    list->erase(std::remove(list->begin(), list->end(), nullptr), list->end());
  for (TIntermNode* node : root) {
    TIntermAggregate* a = node->getAsAggregate();
    if (a == nullptr || a->getOp() != glslang::EOpLinkerObjects) continue;
    TIntermSequence& objects = a->getSequence();
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [&](TIntermNode* n) {
                                   const TIntermSymbol* symbol = n->getAsSymbolNode();
                                   return symbol != nullptr && unread.count(symbol->getId()) != 0;
                                 }),
                  objects.end());
  }
  // Top-level groups left empty go too.
  root.erase(std::remove_if(root.begin(), root.end(),
                            [](TIntermNode* node) {
                              const TIntermAggregate* a = node->getAsAggregate();
                              return a != nullptr && a->getOp() == glslang::EOpSequence &&
                                     a->getSequence().empty();
                            }),
             root.end());
}

}  // namespace platform
