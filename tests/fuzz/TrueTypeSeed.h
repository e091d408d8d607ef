// A small TrueType font for the font target's seeds: two glyphs (an empty .notdef and a
// square for 'A' to 'Z'), the tables FreeType needs and a format 4 (or format 12) cmap.
#ifndef TESTS_FUZZ_TRUE_TYPE_SEED_H
#define TESTS_FUZZ_TRUE_TYPE_SEED_H

#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"

namespace fuzz {

// The casts keep just the low 16 bits, so a negative value goes in as (UINT16)-200 and comes out
// as the bytes FF 38.
inline void PutBe16(Bytes &B, UINT32 V) {
  B.push_back((UINT8)(V >> 8));
  B.push_back((UINT8)V);
}
inline void PutBe32(Bytes &B, UINT32 V) {
  PutBe16(B, V >> 16);
  PutBe16(B, V & 0xFFFF);
}

// Builds every table in a buffer of its own, then writes the table directory and appends the
// padded tables behind it. Format12 changes the cmap alone. Fields are positional, so adding or
// dropping one shifts all that follow it in that table.
inline Bytes MakeTrueTypeSeed(bool Format12) {
  Bytes Head;
  PutBe32(Head, 0x00010000);
  PutBe32(Head, 0x00010000);
  PutBe32(Head, 0);           // checksum adjustment
  PutBe32(Head, 0x5F0F3CF5);  // magic
  PutBe16(Head, 0x000B);
  PutBe16(Head, 1000);        // units per em
  for (int I = 0; I < 4; I++) PutBe32(Head, 0);  // created, modified
  PutBe16(Head, 0);
  PutBe16(Head, 0);
  PutBe16(Head, 600);
  PutBe16(Head, 700);
  PutBe16(Head, 0);  // mac style
  PutBe16(Head, 8);  // lowest readable size
  PutBe16(Head, 2);
  PutBe16(Head, 0);  // short loca
  PutBe16(Head, 0);

  Bytes Hhea;
  PutBe32(Hhea, 0x00010000);
  PutBe16(Hhea, 800);
  PutBe16(Hhea, (UINT16)-200);
  PutBe16(Hhea, 0);
  PutBe16(Hhea, 600);
  PutBe16(Hhea, 0);
  PutBe16(Hhea, 0);
  PutBe16(Hhea, 500);
  PutBe16(Hhea, 1);
  PutBe16(Hhea, 0);
  PutBe16(Hhea, 0);
  for (int I = 0; I < 4; I++) PutBe16(Hhea, 0);
  PutBe16(Hhea, 0);
  PutBe16(Hhea, 2);  // horizontal metrics

  Bytes Maxp;
  PutBe32(Maxp, 0x00010000);
  PutBe16(Maxp, 2);  // glyphs
  PutBe16(Maxp, 4);  // points
  PutBe16(Maxp, 1);  // contours
  PutBe16(Maxp, 0);
  PutBe16(Maxp, 0);
  PutBe16(Maxp, 2);  // zones
  for (int I = 0; I < 9; I++) PutBe16(Maxp, 0);

  Bytes Hmtx;
  // Pairs of advance width and left side bearing, one for each glyph. The two pairs must match the
  // metrics count at the end of hhea, and the 100 is the square's left edge.
  PutBe16(Hmtx, 600);
  PutBe16(Hmtx, 0);
  PutBe16(Hmtx, 600);
  PutBe16(Hmtx, 100);

  // Glyph 1: one contour through (100,0) (100,600) (500,600) (500,0).
  Bytes Glyf;
  PutBe16(Glyf, 1);
  PutBe16(Glyf, 100);
  PutBe16(Glyf, 0);
  PutBe16(Glyf, 500);
  PutBe16(Glyf, 600);
  PutBe16(Glyf, 3);  // end point of the contour
  PutBe16(Glyf, 0);  // no instructions
  // Flag 0x01 marks an on-curve point and sets none of the short or repeat bits, so each
  // coordinate below takes a full 16-bit word.
  for (int I = 0; I < 4; I++) Glyf.push_back(0x01);
  // Coordinates are deltas from the previous point: x runs 100, 100, 500, 500 and y runs 0, 600,
  // 600, 0.
  for (UINT32 Dx : {100u, 0u, 400u, 0u}) PutBe16(Glyf, Dx);
  for (UINT32 Dy : {0u, 600u, 0u, (UINT32)(UINT16)-600}) PutBe16(Glyf, Dy);

  Bytes Loca;
  PutBe16(Loca, 0);
  PutBe16(Loca, 0);
  // Short offsets are stored halved, so the glyph data must have an even size: 34 bytes give 17.
  // The two zeros before it make glyph 0 empty.
  PutBe16(Loca, (UINT32)Glyf.size() / 2);

  Bytes Cmap;
  PutBe16(Cmap, 0);
  PutBe16(Cmap, 1);
  PutBe16(Cmap, 3);
  PutBe16(Cmap, Format12 ? 10 : 1);
  // The subtable starts after the 4-byte header and one 8-byte encoding record.
  PutBe32(Cmap, 12);
  if (Format12) {
    PutBe16(Cmap, 12);
    PutBe16(Cmap, 0);
    // The length covers 16 header bytes and two 12-byte groups, each a first code, last code and
    // first glyph. A further group changes this and the group count.
    PutBe32(Cmap, 40);
    PutBe32(Cmap, 0);
    PutBe32(Cmap, 2);
    for (UINT32 V : {0x41u, 0x5Au, 1u, 0x4E2Du, 0x4E2Du, 1u}) PutBe32(Cmap, V);
  } else {
    // Sixteen words make the stated length of 32 bytes. The two segments end at 0x5A and at the
    // required 0xFFFF. Glyph numbers are code plus delta modulo 65536, so 0x41 gives 1 and 0xFFFF
    // gives 0.
    for (UINT32 V : {4u, 32u, 0u, 4u, 4u, 1u, 0u, 0x5Au, 0xFFFFu, 0u, 0x41u, 0xFFFFu, (1u - 0x41u) & 0xFFFF, 1u, 0u, 0u}) {
      PutBe16(Cmap, V);
    }
  }

  Bytes Post;
  PutBe32(Post, 0x00030000);
  PutBe32(Post, 0);
  PutBe16(Post, (UINT16)-100);
  PutBe16(Post, 50);
  for (int I = 0; I < 5; I++) PutBe32(Post, 0);

  // Kept in ascending tag order, as the directory needs for binary search.
  std::vector<std::pair<std::string, Bytes>> Tables = {{"cmap", Cmap}, {"glyf", Glyf}, {"head", Head},
                                                       {"hhea", Hhea}, {"hmtx", Hmtx}, {"loca", Loca},
                                                       {"maxp", Maxp}, {"post", Post}};
  Bytes Font;
  PutBe32(Font, 0x00010000);
  PutBe16(Font, (UINT32)Tables.size());
  // This and the next two values are fixed for eight 16-byte entries (128 = 16 * 8, 3 = log2 of 8,
  // nothing left over) and must change with the number of tables.
  PutBe16(Font, 128);  // search range: 8 tables
  PutBe16(Font, 3);
  PutBe16(Font, 0);
  UINT32 Offset = 12 + 16 * (UINT32)Tables.size();
  Bytes Data;
  for (auto &Table : Tables) {
    Bytes &T = Table.second;
    // Taken before padding, since the directory records the real length: glyf says 34 though it
    // fills 36 bytes.
    UINT32 Length = (UINT32)T.size();
    while (T.size() % 4 != 0) T.push_back(0);
    UINT32 Sum = 0;
    // The padding makes reading four bytes at a time stay in bounds. The sum wraps modulo 2^32, as
    // table checksums do.
    for (size_t I = 0; I < T.size(); I += 4) {
      Sum += ((UINT32)T[I] << 24) | ((UINT32)T[I + 1] << 16) | ((UINT32)T[I + 2] << 8) | T[I + 3];
    }
    Font.insert(Font.end(), Table.first.begin(), Table.first.end());
    PutBe32(Font, Sum);
    // Data does not hold this table yet, so its size is where the table will start. With eight
    // tables the first lands at 140; a 44-byte format 4 cmap puts glyf at 184.
    PutBe32(Font, Offset + (UINT32)Data.size());
    PutBe32(Font, Length);
    Data.insert(Data.end(), T.begin(), T.end());
  }
  Font.insert(Font.end(), Data.begin(), Data.end());
  return Font;
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_TRUE_TYPE_SEED_H
