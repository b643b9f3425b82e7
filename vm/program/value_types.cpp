#include "vm/program/value_types.h"

namespace trov3vm {

int32_t ArrayElementType(int32_t type) {
  switch (type) {
    case VT_ARRAY_INT:
    case VT_REF_ARRAY_INT:
      return VT_INT;
    case VT_ARRAY_FLOAT:
    case VT_REF_ARRAY_FLOAT:
      return VT_FLOAT;
    case VT_ARRAY_STRING:
    case VT_REF_ARRAY_STRING:
      return VT_STRING;
    case VT_ARRAY_STRUCT:
    case VT_REF_ARRAY_STRUCT:
      return VT_STRUCT;
    case VT_ARRAY_FUNCTYPE:
    case VT_REF_ARRAY_FUNCTYPE:
      return VT_FUNCTYPE;
    case VT_ARRAY_BOOL:
    case VT_REF_ARRAY_BOOL:
      return VT_BOOL;
    case VT_ARRAY_DELEGATE:
    case VT_REF_ARRAY_DELEGATE:
      return VT_DELEGATE;
    default:
      return VT_VOID;
  }
}

const char* TypeName(int32_t type) {
  switch (type) {
    case VT_VOID:
      return "void";
    case VT_INT:
      return "int";
    case VT_FLOAT:
      return "float";
    case VT_STRING:
      return "string";
    case VT_STRUCT:
      return "struct";
    case VT_ARRAY_INT:
      return "array@int";
    case VT_ARRAY_FLOAT:
      return "array@float";
    case VT_ARRAY_STRING:
      return "array@string";
    case VT_ARRAY_STRUCT:
      return "array@struct";
    case VT_REF_INT:
      return "ref int";
    case VT_REF_FLOAT:
      return "ref float";
    case VT_REF_STRING:
      return "ref string";
    case VT_REF_STRUCT:
      return "ref struct";
    case VT_REF_ARRAY_INT:
      return "ref array@int";
    case VT_REF_ARRAY_FLOAT:
      return "ref array@float";
    case VT_REF_ARRAY_STRING:
      return "ref array@string";
    case VT_REF_ARRAY_STRUCT:
      return "ref array@struct";
    case VT_MAIN_SYSTEM:
      return "mainsystem";
    case VT_FUNCTYPE:
      return "functype";
    case VT_ARRAY_FUNCTYPE:
      return "array@functype";
    case VT_REF_FUNCTYPE:
      return "ref functype";
    case VT_REF_ARRAY_FUNCTYPE:
      return "ref array@functype";
    case VT_BOOL:
      return "bool";
    case VT_ARRAY_BOOL:
      return "array@bool";
    case VT_REF_BOOL:
      return "ref bool";
    case VT_REF_ARRAY_BOOL:
      return "ref array@bool";
    case VT_DELEGATE:
      return "delegate";
    case VT_ARRAY_DELEGATE:
      return "array@delegate";
    case VT_REF_DELEGATE:
      return "ref delegate";
    case VT_REF_ARRAY_DELEGATE:
      return "ref array@delegate";
    default:
      return "?";
  }
}

}  // namespace trov3vm
