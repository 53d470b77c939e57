// Object classes of 3dm files, known by the identifier each object record stores with its data.
//
// The format's library registers every class it can read under one identifier, and reads a few
// identifiers of the modeller's own classes as its classes: the modeller saves solids under an id
// of its own, older releases saved solids, curves and surfaces under further ids. A class keeps
// the library's name whichever of its identifiers a file holds, so messages name it alike.
#pragma once

#include "plant/readers/3dm/Archive.h"

#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Rhino {

struct ClassInfo {
  const char* name;                      // the library's class name, e.g. "ON_Brep"
  ObjectKind kind = ObjectKind::Other;   // what the reader makes of an object of the class
};

// Reads the text form of an identifier (8-4-4-4-12 hexadecimal digits, either case) into its
// stored form. False, leaving `id` alone, for any other text.
bool ParseUuid(const std::string& text, Uuid& id);

// The class an identifier stands for; null for an identifier nobody knows.
const ClassInfo* FindClass(const Uuid& classId);

}}}} // namespace Orvelin::API::Plant::Rhino
