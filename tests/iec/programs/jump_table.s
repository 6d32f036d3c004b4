; The user jump table at $0500 (U3 = $0500, U4 = $0503, ...): U3 pulls CLK
; for a moment, U4 returns at once.
        .segment "CODE"
        jmp pulse
        rts
        nop
        nop
pulse:  lda #$08
        sta $1800
        ldx #100
wait:   dex
        bne wait
        lda #$00
        sta $1800
        rts
