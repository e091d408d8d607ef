# The board firmware volume, linked into the smoke loader (its path comes from the build).
        .section .rdata,"dr"
        .globl  Am4BoardVolume
        .globl  Am4BoardVolumeEnd
        .p2align 4
Am4BoardVolume:
        .incbin AM4_BOARD_VOLUME
Am4BoardVolumeEnd:

# A TrueType font for the graphics check (Debian's DejaVu Sans).
        .globl  Am4SmokeFont
        .globl  Am4SmokeFontEnd
        .p2align 4
Am4SmokeFont:
        .incbin AM4_SMOKE_FONT
Am4SmokeFontEnd:

# The board's platform drivers' HII package lists, one after the other (BoardForms.cpp).
        .globl  Am4BoardForms
        .globl  Am4BoardFormsEnd
        .p2align 4
Am4BoardForms:
        .incbin AM4_BOARD_FORMS
Am4BoardFormsEnd:
