; Pulls CLK for about 100 cycles, then lets it go and returns to the DOS.
        .segment "CODE"
        lda #$08        ; CLK OUT
        sta $1800
        ldx #20
wait:   dex
        bne wait
        lda #$00
        sta $1800
        rts
