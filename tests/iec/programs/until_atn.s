; Pulls CLK and waits for ATN: then lets go of everything and returns, so
; that the DOS serves the ATN (ATN as a clean abort of drive code).
        .segment "CODE"
        sei
        lda #$08
        sta $1800
wait:   bit $1800
        bpl wait        ; bit 7: ATN IN
        lda #$00
        sta $1800
        cli
        rts
