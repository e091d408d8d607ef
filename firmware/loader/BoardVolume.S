# The board firmware volume, linked into the smoke loader (its path comes from the build).
        .section .rdata,"dr"
        .globl  Am4BoardVolume
        .globl  Am4BoardVolumeEnd
        .p2align 4
Am4BoardVolume:
        .incbin AM4_BOARD_VOLUME
Am4BoardVolumeEnd:
