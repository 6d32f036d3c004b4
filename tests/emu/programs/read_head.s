; Spins the disk up, waits for a sync and stores the 40 bytes after it at
; $0500, byte ready through SO; then leaves the chips as it found them.
; CLK is pulled while it works, so that a host can wait for the end.
        .segment "CODE"
        sei
        lda #$08        ; CLK OUT
        sta $1800
        lda #$EE        ; byte ready to SO and CA1
        sta $1C0C
        lda $1C00
        ora #$04        ; motor on
        sta $1C00
sync:   bit $1C00       ; PB7 = 0 over a sync
        bmi sync
        clv             ; BIT copied PB6 into V
        ldy #0
next:   bvc next
        clv
        lda $1C01
        sta $0500,y
        iny
        cpy #40
        bne next
        lda $1C00
        and #$FB        ; motor off
        sta $1C00
        lda #$EC
        sta $1C0C
        lda #$00
        sta $1800
        cli
        rts
