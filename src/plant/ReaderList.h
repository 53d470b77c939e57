// The format readers, in the order the dispatcher offers them a file; no include guard, it is
// expanded more than once. Each reader lives in namespace Orvelin::API::Plant::Loader::<name> and
// defines there
//     bool Accepts(Assets::File& file);
//     void Read(const ReaderCall& call);
// Adding a reader is one line here, at its place in this order:
//     P3d (package listing, both variants), Txfc (both variants), ThreeDs, Txf, Collada, Lipf,
//     Rhino3dm, Gspt.
// PLANT_READER(name, bothVariants)
PLANT_READER(P3d, true)
PLANT_READER(Txfc, true)
PLANT_READER(ThreeDs, false)
PLANT_READER(Txf, false)
PLANT_READER(Collada, false)
PLANT_READER(Lipf, false)
PLANT_READER(Rhino3dm, false)
PLANT_READER(Gspt, false)
