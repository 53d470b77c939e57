/*
 * Maps the class identifiers stored with 3dm object records to a class name and to what the reader
 * makes of such an object. The identifiers are listed as text in kClasses. On the first lookup,
 * Table() parses each one with ParseUuid into its stored byte order and keeps it beside a pointer
 * to its ClassInfo. FindClass then searches that list in order, and ClassName falls back to the
 * identifier in braces when nothing matches. Several identifiers share one name, so a name alone
 * never tells which identifier a file held.
 */
#include "plant/readers/3dm/Classes.h"

#include <cassert>
#include <cstddef>
#include <string>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Rhino {

namespace {

// One row of the class list: the identifier as text and what it stands for. Rows are parsed only
// once, by Table(), and never again at each lookup.
struct KnownClass {
  const char* id; // as the class tables spell it: 8-4-4-4-12 hexadecimal digits
  ClassInfo info;
};

// Rows given only a name take ObjectKind::Other from ClassInfo's default, so only the first six
// rows make the reader build geometry. Names may repeat across rows, but identifiers must not.
// FindClass returns the first row whose identifier matches, so a later row with the same
// identifier would never be reached.
constexpr KnownClass kClasses[] = {
    // The classes the reader turns into geometry, under every identifier that stands for them.
    {"4ED7D4E4-E947-11D3-BFE5-0010830122F0", {"ON_Mesh", ObjectKind::Mesh}},
    {"60B5DBC5-E660-11D3-BFE4-0010830122F0", {"ON_Brep", ObjectKind::Brep}},
    {"F06FC243-A32A-4608-9DD8-A7D2C4CE2A36", {"ON_Brep", ObjectKind::Brep}}, // the modeller's solid
    {"2D4CFEDB-3E2A-11D4-800E-0010830122F0", {"ON_Brep", ObjectKind::Brep}}, // older solid
    {"0705FDEF-3E2A-11D4-800E-0010830122F0", {"ON_Brep", ObjectKind::Brep}}, // older trimmed surface
    {"F9CFB638-B9D4-4340-87E3-C56E7865D96A", {"ON_InstanceRef", ObjectKind::InstanceReference}},

    // Further identifiers of older releases that stand for the library's curves and surfaces.
    {"5EAF1119-0B51-11D4-BFFE-0010830122F0", {"ON_NurbsCurve"}},
    {"76A709D5-1550-11D4-8000-0010830122F0", {"ON_NurbsCurve"}},
    {"4760C817-0BE3-11D4-BFFE-0010830122F0", {"ON_NurbsSurface"}},
    {"FA4FD4B5-1613-11D4-8000-0010830122F0", {"ON_NurbsSurface"}},
    {"EF638317-154B-11D4-8000-0010830122F0", {"ON_PolyCurve"}},
    {"0A8401B6-4D34-4B99-8615-1B4E723DC4E5", {"ON_RevSurface"}},
    {"665F6331-2A66-4CCE-81D0-B5EEBD9B5417", {"ON_SumSurface"}},

    // Every other class the library registers.
    {"1706ADC5-52BF-4BE2-8402-4501EB2AE675", {"CTtMappingMeshInfoUserData"}},
    {"4960A046-8201-4F0F-8F22-FCB6F91C765D", {"CTtRenderMeshInfoUserData"}},
    {"5A4971F3-AA73-493C-A385-2F7EB4288989", {"MappingCRCCache"}},
    {"A828C015-09F5-477C-8665-F0482F5D6996", {"ON_3dmObjectAttributes"}},
    {"58A5953A-57C5-4FD3-84F5-7D4240478D15", {"ON_3dmRenderSettings"}},
    {"3E4904E6-E930-4FBC-AA42-EBD407AEFE3B", {"ON__LayerExtensions"}},
    {"CF33BE29-09B4-11D4-BFFB-0010830122F0", {"ON__OBSOLETE__CircleCurve"}},
    {"A68B151F-C778-4A6E-BCB4-23DDD1835677", {"ON_AngularDimension2Extra"}},
    {"B5802E0C-5B16-43C9-BD43-A3E0AC18203B", {"ON_Annotation"}},
    {"699FCC42-62D4-488C-9109-F1B7A37CE926", {"ON_AnnotationTextFormula"}},
    {"CF33BE2A-09B4-11D4-BFFB-0010830122F0", {"ON_ArcCurve"}},
    {"390465E9-3721-11D4-800B-0010830122F0", {"ON_Bitmap"}},
    {"60B5DBC1-E660-11D3-BFE4-0010830122F0", {"ON_BrepEdge"}},
    {"60B5DBC4-E660-11D3-BFE4-0010830122F0", {"ON_BrepFace"}},
    {"30930370-0D5B-4EE4-8083-BD635C7398A4", {"ON_BrepFaceSide"}},
    {"60B5DBC3-E660-11D3-BFE4-0010830122F0", {"ON_BrepLoop"}},
    {"CA7A0092-7EE6-4F99-B9D2-E1D6AA798AA1", {"ON_BrepRegion"}},
    {"60B5DBC2-E660-11D3-BFE4-0010830122F0", {"ON_BrepTrim"}},
    {"60B5DBC0-E660-11D3-BFE4-0010830122F0", {"ON_BrepVertex"}},
    {"D46767BA-7E8F-4D9D-9A92-66050219A5B9", {"ON_Centermark"}},
    {"DBC5A584-CE3F-4170-98A8-497069CA5C36", {"ON_ClippingPlaneSurface"}},
    {"4ED7D4D7-E947-11D3-BFE5-0010830122F0", {"ON_Curve"}},
    {"4ED7D4D8-E947-11D3-BFE5-0010830122F0", {"ON_CurveOnSurface"}},
    {"2D5AFEA9-F458-4079-992F-C2D405D9383B", {"ON_CurvePipingUserData"}},
    {"4ED7D4D9-E947-11D3-BFE5-0010830122F0", {"ON_CurveProxy"}},
    {"C8C66EFA-B3CB-4E00-9440-2AD66203379E", {"ON_DetailView"}},
    {"D417786B-F6CD-4F12-9E1F-063F414DBEB6", {"ON_DimAngular"}},
    {"EE6571FE-1596-4D5B-BD6D-7072B0643986", {"ON_Dimension"}},
    {"E550882B-F44D-4154-A1EF-6E50CBBBF543", {"ON_DimLinear"}},
    {"03124828-4C9B-4D28-9A82-664DDDE7A14F", {"ON_DimOrdinate"}},
    {"FC749C2F-4C00-41FD-9840-26D94F047AD3", {"ON_DimRadial"}},
    {"67AA51A5-791D-4BEC-8AED-D23B462B6F87", {"ON_DimStyle"}},
    {"513FDE53-7284-4065-8601-06CEA8B28D6F", {"ON_DimStyleExtra"}},
    {"B8C04604-B4EF-43B7-8C26-1AFB8F1C54EB", {"ON_DisplacementUserData"}},
    {"06F3218E-F5EC-4F6C-B74C-14583F0ED7BC", {"ON_DocumentUserStringList"}},
    {"CB5EB395-BF1B-4112-8F2F-F728FCE8169C", {"ON_EdgeSofteningUserData"}},
    {"772E6FC1-B17B-4FC4-8F54-5FDA511D76D2", {"ON_EmbeddedBitmap"}},
    {"E3BBE02E-F3D5-490D-9719-E21D8BF982EF", {"ON_EmbeddedFile"}},
    {"94BCA4D5-0FC7-435E-95F9-22F3927F9B2E", {"ON_Environment"}},
    {"36F53175-72B8-4D47-BF1F-B4E6FC24F4B9", {"ON_Extrusion"}},
    {"4ED7D4DA-E947-11D3-BFE5-0010830122F0", {"ON_Geometry"}},
    {"0C1AD613-4EFA-4F47-A147-4D79D77FCB0C", {"ON_GradientColorData"}},
    {"721D9F97-3645-44C4-8BE6-B2CF697D25CE", {"ON_Group"}},
    {"0559733B-5332-49D1-A936-0532AC76ADE5", {"ON_Hatch"}},
    {"064E7C91-35F6-4734-A446-79FF7CD659E1", {"ON_HatchPattern"}},
    {"ECD0FD2F-2088-49DC-9641-9CF7A28FFA6B", {"ON_HistoryRecord"}},
    {"26F8BFF6-2618-417F-A158-153D64A94989", {"ON_InstanceDefinition"}},
    {"EDA27090-1DDD-4E4D-AB0C-75CCF0216565", {"ON_Internal_ObsoleteUserData"}},
    {"95809813-E985-11D3-BFE5-0010830122F0", {"ON_Layer"}},
    {"945BF594-6FF9-4F5C-BFC0-B3AF528F29D2", {"ON_Leader"}},
    {"85A08513-F383-11D3-BFE7-0010830122F0", {"ON_Light"}},
    {"4ED7D4DB-E947-11D3-BFE5-0010830122F0", {"ON_LineCurve"}},
    {"26F10A24-7D13-4F05-8FDA-8E364DAF8EA6", {"ON_Linetype"}},
    {"60B5DBBC-E660-11D3-BFE4-0010830122F0", {"ON_Material"}},
    {"1FD2F2BE-3346-4D7A-AE94-73C0B326D8F4", {"ON_MeshComponentRef"}},
    {"CF37CFB5-8E6F-435F-98FE-D20FA9E7DB6F", {"ON_ModelComponent"}},
    {"29D1B827-41CE-45C1-B265-0686AA391DAE", {"ON_ModelGeometryComponent"}},
    {"D379E6D8-7C31-4407-A913-E3B7040D034A", {"ON_MorphControl"}},
    {"06936AFB-3D3C-41AC-BF70-C9319FA480A1", {"ON_NurbsCage"}},
    {"4ED7D4DD-E947-11D3-BFE5-0010830122F0", {"ON_NurbsCurve"}},
    {"4ED7D4DE-E947-11D3-BFE5-0010830122F0", {"ON_NurbsSurface"}},
    {"60B5DBBD-E660-11D3-BFE4-0010830122F0", {"ON_Object"}},
    {"69F27695-3011-4FBA-82C1-E529F25B5FD9", {"ON_OBSOLETE_CCustomMeshUserData"}},
    {"F42D9671-21EB-4692-9B9A-BC3507FF28F5", {"ON_OBSOLETE_IDefAlternativePathUserData"}},
    {"11EE2C1F-F90D-4C6A-A7CD-EC8532E1E32D", {"ON_OBSOLETE_IDefLayerSettingsUserData"}},
    {"BFB63C09-4BC7-4727-89BB-7CC754118200", {"ON_OBSOLETE_LayerSettingsUserData"}},
    {"ABAF5873-4145-11D4-800F-0010830122F0", {"ON_OBSOLETE_V2_Annotation"}},
    {"8BD94E1A-59E1-11D4-8018-0010830122F0", {"ON_OBSOLETE_V2_AnnotationArrow"}},
    {"5DE6B20F-486B-11D4-8014-0010830122F0", {"ON_OBSOLETE_V2_DimAngular"}},
    {"5DE6B20D-486B-11D4-8014-0010830122F0", {"ON_OBSOLETE_V2_DimLinear"}},
    {"5DE6B20E-486B-11D4-8014-0010830122F0", {"ON_OBSOLETE_V2_DimRadial"}},
    {"5DE6B211-486B-11D4-8014-0010830122F0", {"ON_OBSOLETE_V2_Leader"}},
    {"8BD94E19-59E1-11D4-8018-0010830122F0", {"ON_OBSOLETE_V2_TextDot"}},
    {"5DE6B210-486B-11D4-8014-0010830122F0", {"ON_OBSOLETE_V2_TextObject"}},
    {"8D820224-BC6C-46B4-9066-BF39CC13AEFB", {"ON_OBSOLETE_V5_Annotation"}},
    {"841BC40B-A971-4A8E-94E5-BBA26D67348E", {"ON_OBSOLETE_V5_DimAngular"}},
    {"8AD5B9FC-0D5C-47FB-ADFD-74C28B6F661E", {"ON_OBSOLETE_V5_DimExtra"}},
    {"BD57F33B-A1B2-46E9-9C6E-AF09D30FFDDE", {"ON_OBSOLETE_V5_DimLinear"}},
    {"C8288D69-5BD8-4F50-9BAF-525A0086B0C3", {"ON_OBSOLETE_V5_DimOrdinate"}},
    {"B2B683FC-7964-4E96-B1F9-9B356A76B08B", {"ON_OBSOLETE_V5_DimRadial"}},
    {"3FF7007C-3D04-463F-84E3-132ACEB91062", {"ON_OBSOLETE_V5_HatchExtra"}},
    {"14922B7A-5B65-4F11-8345-D415A9637129", {"ON_OBSOLETE_V5_Leader"}},
    {"D90490A5-DB86-49F8-BDA1-9080B1F4E976", {"ON_OBSOLETE_V5_TextExtra"}},
    {"46F75541-F46B-48BE-AA7E-B353BBE068A7", {"ON_OBSOLETE_V5_TextObject"}},
    {"7C9305E5-947A-4E46-B102-8016849FABB1", {"ON_ObsoleteUserData"}},
    {"00C61749-D430-4ECC-83A8-29130A20CF9C", {"ON_OffsetSurface"}},
    {"B5628CA9-82C4-4CAE-9883-487B3E4AB28B", {"ON_PerObjectMeshParameters"}},
    {"5694E1AC-40E6-44F4-9CA9-3B6D0E8C4440", {"ON_PhysicallyBasedMaterialUserData"}},
    {"4ED7D4DF-E947-11D3-BFE5-0010830122F0", {"ON_PlaneSurface"}},
    {"C3101A1D-F157-11D3-BFE7-0010830122F0", {"ON_Point"}},
    {"2488F347-F8FA-11D3-BFEC-0010830122F0", {"ON_PointCloud"}},
    {"4ED7D4E5-E947-11D3-BFE5-0010830122F0", {"ON_PointGrid"}},
    {"4ED7D4E0-E947-11D3-BFE5-0010830122F0", {"ON_PolyCurve"}},
    {"39FF3DD3-FE0F-4807-9D59-185F0D73C0E4", {"ON_PolyEdgeCurve"}},
    {"42F47A87-5B1B-4E31-AB87-4639D78325D6", {"ON_PolyEdgeSegment"}},
    {"4ED7D4E6-E947-11D3-BFE5-0010830122F0", {"ON_PolylineCurve"}},
    {"AFA82772-1525-43DD-A63C-C84AC5806911", {"ON_RdkUserData"}},
    {"A98DEDDA-E4FA-4E1E-9BD3-2A0695C6D4E9", {"ON_RenderContent"}},
    {"A0AB8EF9-5FD4-4320-BBDA-A1200D1846E4", {"ON_RenderEnvironment"}},
    {"493E6601-F95B-4A5D-BB6F-2F6633076907", {"ON_RenderMaterial"}},
    {"677D9905-CC8C-41E6-A7AD-2409DDE68ED0", {"ON_RenderTexture"}},
    {"A16220D3-163B-11D4-8000-0010830122F0", {"ON_RevSurface"}},
    {"6D0DE8B6-598B-4784-B2CA-A42BEB77B521", {"ON_SectionStyle"}},
    {"429DCD06-5643-4254-BDE8-C0557F8FD083", {"ON_ShutLiningUserData"}},
    {"F09BA4D9-455B-42C3-BA3B-E6CCACEF853B", {"ON_SubD"}},
    {"C221FC6D-36B7-47E8-90AA-AC8EC784E3DD", {"ON_SubDComponentRef"}},
    {"2868B9CD-28AE-4EA7-8073-BD390B3E97C8", {"ON_SubDMeshProxyUserData"}},
    {"C4CD5359-446D-4690-9FF5-29059732472B", {"ON_SumSurface"}},
    {"4ED7D4E1-E947-11D3-BFE5-0010830122F0", {"ON_Surface"}},
    {"4ED7D4E2-E947-11D3-BFE5-0010830122F0", {"ON_SurfaceProxy"}},
    {"57376349-62A9-4A16-B411-A46BCD544790", {"ON_Text"}},
    {"4F0F51FB-35D0-9998-4865-9721D6D2C6A9", {"ON_TextContent"}},
    {"74198302-CDF4-4F95-9609-6D684F22AB37", {"ON_TextDot"}},
    {"4F0F51FB-35D0-4865-9998-6D2C6A99721D", {"ON_TextStyle"}},
    {"D6FF106D-329B-4F29-97E2-FD282A618020", {"ON_Texture"}},
    {"32EC997A-C3BF-4AE5-AB19-FD572B8AD554", {"ON_TextureMapping"}},
    {"AA03D9C3-4CCF-4431-A06E-25F38CF3913F", {"ON_ThickeningUserData"}},
    {"850324A8-050E-11D4-BFFA-0010830122F0", {"ON_UnknownUserData"}},
    {"850324A7-050E-11D4-BFFA-0010830122F0", {"ON_UserData"}},
    {"CE28DE29-F4C5-4FAA-A50A-C3A6849B6329", {"ON_UserStringList"}},
    {"31F55AA3-71FB-49F5-A975-757584D937FF", {"ON_V4V5_MeshNgonUserData"}},
    {"7FE23D63-E536-43F1-98E2-C807A2625AFF", {"ON_V5_BrepRegionTopologyUserData"}},
    {"17F24E75-21BE-4A7B-9F3D-7F85225247E3", {"ON_V5_MeshDoubleVertices"}},
    {"A8130A3E-E4F3-4CB0-BB8A-F10A473912D0", {"ON_V5ExtrusionDisplayMeshCache"}},
    {"81BD83D5-7120-41C4-9A57-C449336FF12C", {"ON_V5x_DimStyle"}},
    {"D66E5CCF-EA39-11D3-BFE5-0010830122F0", {"ON_Viewport"}},
    {"390465EB-3721-11D4-800B-0010830122F0", {"ON_WindowsBitmap"}},
    {"203AFC17-BCC9-44FB-A07B-7F5C31BD5ED9", {"ON_WindowsBitmapEx"}},
};

// Value of one hexadecimal digit in either case, or -1 for any other character, which ParseUuid
// takes as a reason to reject the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A parsed row. `info` points into kClasses, which has static storage, so the pointer stays valid
// for the whole program.
struct Entry {
  Uuid id;
  const ClassInfo* info;
};

// The parsed rows in kClasses order, built on the first call. C++ runs the initialiser of a
// function-local static once, even when several threads call at the same time, and every later
// call returns the same list.
const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> entries;
    for (const KnownClass& known : kClasses) {
      Uuid id;
      const bool parsed = ParseUuid(known.id, id);
      // Every spelling in kClasses must be 36 characters with dashes in place; builds with
      // assertions stop here on the first one that is not.
      assert(parsed);
      (void)parsed;
      entries.push_back({id, &known.info});
    }
    return entries;
  }();
  return table;
}

} // namespace

// Walks the 36 characters once. The four dash positions must hold '-', every other character must
// be a hex digit, and the 32 digits are paired into the 16 bytes.
bool ParseUuid(const std::string& text, Uuid& id) {
  // stored with the first three groups little-endian, the rest as written
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // The dash positions follow from the 8-4-4-4-12 grouping: 8, then 8+1+4 = 13, 13+1+4 = 18,
  // 18+1+4 = 23.
  static const size_t dashes[4] = {8, 13, 18, 23};
  // With the length fixed at 36 and the four dashes checked, exactly 32 digits remain, so `digit`
  // runs from 0 to 31 and `order[digit / 2]` never leaves the array.
  if (text.size() != 36) return false;
  // Filled in a local copy so that a text found bad halfway through leaves the caller's `id` as it
  // was. It starts zeroed, which the shift below relies on.
  Uuid parsed;
  size_t digit = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == dashes[0] || i == dashes[1] || i == dashes[2] || i == dashes[3]) {
      if (text[i] != '-') return false;
      continue;
    }
    const int value = HexDigit(text[i]);
    if (value < 0) return false;
    // Two digits go to one byte, chosen through `order`. For
    // "00112233-4455-6677-8899-AABBCCDDEEFF", bytes 0..3 become 33 22 11 00, bytes 4..5 become 55
    // 44, bytes 6..7 become 77 66, and bytes 8..15 stay 88 99 AA BB CC DD EE FF.
    uint8_t& byte = parsed.bytes[size_t(order[digit / 2])];
    // The first digit of a pair ends up in the high nibble. For "3" then "F", the byte is 0x3
    // after the first step and 0x3 << 4 | 0xF = 0x3F after the second.
    byte = uint8_t(byte << 4 | value);
    ++digit;
  }
  id = parsed;
  return true;
}

// Linear search over the rows, so a lookup costs one 16-byte comparison per row up to the first
// match. An identifier found in no row yields null.
const ClassInfo* FindClass(const Uuid& classId) {
  for (const Entry& entry : Table()) {
    if (entry.id == classId) return entry.info;
  }
  return nullptr;
}

// Known identifiers give the name from their row, so every identifier of one class prints alike.
// Any other identifier prints as "{", then Uuid::ToString(), then "}".
std::string ClassName(const Uuid& classId) {
  const ClassInfo* info = FindClass(classId);
  return info ? info->name : "{" + classId.ToString() + "}";
}

}}}} // namespace Orvelin::API::Plant::Rhino
