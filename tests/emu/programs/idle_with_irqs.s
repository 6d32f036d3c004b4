; Waits about 60 ms with interrupts on: the controller's timer interrupts
; come and go through the board's handler. Then $42 at $0600.
        .segment "CODE"
        cli
        ldy #48
outer:  ldx #0
inner:  dex
        bne inner
        dey
        bne outer
        lda #$42
        sta $0600
        rts
