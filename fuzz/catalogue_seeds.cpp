// Writes the seed archives of the catalogue fuzz target into the folder
// given as the argument, made with the tests' archive writer: one archive
// per feature the catalogue reader handles.
#include <cstdio>
#include <fstream>
#include <string>

#include "zip_writer.h"

namespace {

void Save(const std::string& dir, const std::string& name, const ziptest::Bytes& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_catalogue_seeds FOLDER\n");
    return 1;
  }
  const std::string dir = argv[1];
  using namespace ziptest;
  {
    ZipBuilder z;
    z.Add(Stored("docs/readme.txt", "hello")).Add(Deflated("b.bin", Bytes(300, 3))).Add(Folder("empty/"));
    Save(dir, "plain.zip", z.Build());
  }
  {
    ZipBuilder z;
    Entry e = Stored("big", "x");
    e.zip64 = true;
    z.Add(e).Add(Stored("small", "y"));
    z.EndRecord().zip64 = true;
    Save(dir, "zip64.zip", z.Build());
  }
  {
    ZipBuilder z;
    Entry e = Stored("secret.txt", "x");
    e.method = 99;
    e.flags = 1;
    e.centralExtra = AesBlock(2, 3, 8);
    Entry u = Stored("xx", "y");
    u.centralExtra = UnicodePathBlock(0, "\xE4\xB8\xAD/\xE6\x96\x87.txt");
    u.comment = "entry comment";
    z.Add(e).Add(u);
    z.EndRecord().comment = "archive comment";
    Save(dir, "extras.zip", z.Build());
  }
  {
    ZipBuilder z;
    Entry a = Stored("a", "1");
    a.centralExtraLengthField = 6;
    z.Add(a).Add(Stored("b", "2"));
    z.CentralOrder({1, 0});
    Save(dir, "missing-extra.zip", z.Build());
  }
  {
    ZipBuilder z;
    Entry n = Stored("caf\x82", "1");
    Entry d = Stored("dd", "2");
    d.dataDescriptor = true;
    z.Add(n).Add(d);
    z.EndRecord().thisDisk = 1;
    z.EndRecord().centralStartDisk = 1;
    Save(dir, "disk-set.zip", z.Build());
  }
  {
    // A streaming writer's entries, sizes only in their descriptors (of
    // each form), one of them a stored archive, after a prefix whose
    // distance the offsets do not count; the directory cut off.
    ZipBuilder inner;
    Entry x = Stored("x", "inner");
    x.dataDescriptor = true;
    inner.Add(x);
    ZipBuilder z;
    z.Prefix(Bytes(20, 'J'));
    Entry nested = Stored("inner.zip", inner.Build());
    nested.dataDescriptor = true;
    Entry d = Deflated("d.txt", Bytes(2000, 'd'));
    d.dataDescriptor = true;
    d.descriptorSignature = false;
    Entry s = Stored("s.txt", "stored");
    s.dataDescriptor = true;
    s.descriptorZip64 = true;
    z.Add(nested).Add(d).Add(s);
    Bytes bytes = z.Build();
    Save(dir, "streamed.zip", bytes);
    bytes.resize(z.LastLayout().centralStart);
    Save(dir, "streamed-no-directory.zip", bytes);
  }
  Save(dir, "empty.zip", Bytes());
  return 0;
}
