; Reads the disk for as long as it is left running: every byte ready
; taken from the head into a ring of 256 bytes at $0400, CLK toggled after
; each 256 bytes (a change on the wires every 6.7 ms in zone 3).
        .segment "CODE"
        sei
        lda #$EE
        sta $1C0C
        lda $1C00
        ora #$04
        sta $1C00
        ldy #0
wait:   bvc wait
        clv
        lda $1C01
        sta $0400,y
        iny
        bne wait
        lda $1800
        eor #$08
        sta $1800
        jmp wait
