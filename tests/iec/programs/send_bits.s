; Sends the bytes at $0600 (their count at $05FF) one bit at a time, low
; bit first, every bit fully handshaked on CLK and DATA, no timing assumed:
; the drive pulls CLK for a 0 or DATA for a 1; the host, seeing one, pulls
; the other; the drive, seeing both, lets its own go; the host lets its own
; go; with both released the next bit follows. ATN at any wait ends it (the
; DOS then serves that ATN): the host may start its next command at once.
        .segment "CODE"
count   = $05FF
data    = $0600
shifted = $05FE
        sei
        ldy #0
byte:   lda data,y
        sta shifted
        ldx #8
onebit: lsr shifted
        lda #$08        ; CLK OUT: a 0
        bcc send
        lda #$02        ; DATA OUT: a 1
send:   sta $1800
both:   lda $1800
        bmi done        ; ATN
        and #$05        ; DATA IN and CLK IN
        cmp #$05
        bne both
        lda #$00
        sta $1800
free:   lda $1800
        bmi done
        and #$05
        bne free
        dex
        bne onebit
        iny
        cpy count
        bne byte
done:   lda #$00
        sta $1800
        cli
        rts
