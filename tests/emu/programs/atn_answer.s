; Answers ATN by hand: waits for ATN, copies it into ATNA (the hardware
; then stops pulling DATA), waits for ATN to go, clears ATNA, returns.
        .segment "CODE"
        sei
wait:   lda $1800
        bpl wait        ; bit 7: ATN IN
        lda #$10        ; ATNA = ATN
        sta $1800
gone:   lda $1800
        bmi gone
        lda #$00
        sta $1800
        cli
        rts
