; rawread: captures the GCR bytes of a track, or of a half-track, as the
; head delivers them at byte ready, starting after a SYNC, with the
; position and length of every SYNC on the way (byte ready pauses over a
; SYNC, so its length is timed). ROM-free, interrupts masked throughout.
;
; Started with M-E at its first byte; announces itself with state_ready and
; serves requests of 13 bytes until the host sends another operation or
; goes away:
;   op_capture, half-track (2 = track 1), zone (0-3), anchored (0 or 1),
;   8 anchor bytes, budget of SYNCs: goes to the half-track, sets the zone,
;   and starts after the first SYNC (anchored: the first whose next 8 bytes
;   are the anchor bytes, within the budget); captures until the buffer is
;   full, the SYNC table is full, or a SYNC does not end.
; Reply (st_captured), ending at $07FF: status, the address where the
; capture stopped (16 bits; the buffer's end $07FF when full), the number of SYNCs, their table (16 low bytes, 16 high bytes
; of the address of the byte after each, 16 times in rounds of 7 cycles
; from seeing the SYNC to the byte after it; 255: at least that), the
; capture buffer, the sum. The first SYNC is the one the capture starts
; after. st_no_sync: no SYNC within a turn; st_not_found: no anchor within
; the budget (short replies). The check as fastread's.

.include "common.inc"

op_capture      = $10
st_captured     = $01
st_not_found    = $02
st_no_sync      = $03

max_syncs       = 16
anchor_bytes    = 8

nsync           = zp_program
cap_page        = zp_program+1
budget          = zp_program+2
anchor_time     = zp_program+3
long_rounds     = zp_program+4

.segment "CODE"

        jmp start

.include "link.inc"
.include "disk.inc"
.include "program.inc"

serve:  ldy #request_size
        jsr link_receive
        lda request
        cmp #op_capture
        beq capture
        jmp program_exit

capture:
        lda request+1
        jsr step_to
        lda request+2
        jsr set_zone
        lda request+12
        sta budget
@find:  dec budget
        bne :+
        lda #st_not_found
        jmp short
:       jsr wait_sync
        bcc :+
        lda #st_no_sync
        jmp short
:       ldx #0                  ; time the SYNC
@time:  inx
        beq @long
        bvc @time
        bvs @first
@long:  jsr long_sync
        bcs @find
@first: stx anchor_time
        lda request+3
        beq @free
        ldy #<(256-anchor_bytes)
@match: bvc @match              ; 24 or 25 cycles a byte
        clv
        lda disk_data
        sta data-(256-anchor_bytes),y
        cmp request+4-(256-anchor_bytes),y
        bne @find
        iny
        bne @match
        ldy #<(data+anchor_bytes)
        lda #>(data+anchor_bytes)
        bne @begin
@free:  ldy #<data
        lda #>data
@begin: sta cap_page
        sta store+2
        sta store_after_sync+2
        lda #1
        sta nsync
        lda #<data
        sta sync_low
        lda #>data
        sta sync_high
        lda anchor_time
        sta sync_time
        lda request+3
        bne cap
        jmp got                 ; the byte after the SYNC is ready

; The capture loop: 19 cycles a byte (26 at the fastest zone), 9-cycle
; rounds while waiting, so a SYNC is seen within 9 cycles of its start.
cap:    bvs got                 ; 2 / 3
        lda disk_port           ; 4
        bmi cap                 ; 3
        ldx nsync               ; a SYNC: where it is, then how long
        cpx #max_syncs
        beq done
        tya
        sta sync_low,x
        lda cap_page
        sta sync_high,x
        lda #$FF                ; until timed: at least that
        sta sync_time,x
        txa
        clc
        adc #<sync_time
        sta time_slot+1
        inc nsync
        ldx #0
sync_timing:  inx                     ; 2
        beq sync_long               ; 2
        bvc sync_timing               ; 3
sync_byte:  clv
        lda disk_data
store_after_sync:
        sta $FF00,y
time_slot:
        stx sync_time           ; the slot's low byte is patched
        iny
        bne cap
        beq next_page
sync_long:  jsr long_sync
        bcc sync_byte
        bcs done
got:    clv                     ; 2
        lda disk_data           ; 4
store:  sta $FF00,y             ; 5
        iny                     ; 2
        bne cap                 ; 3
next_page:
        inc store+2
        inc store_after_sync+2
        inc cap_page
        lda cap_page
        cmp #$08
        bne cap
done:   sty reply_end               ; where the capture stopped
        lda cap_page
        sta reply_end+1
        lda nsync
        sta reply_syncs
        lda #st_captured
        sta reply
        jsr sum_reply
        lda #>reply
        ldy #<reply
        jsr link_send
        jmp serve

short:  sta short_reply
        sta short_reply+1
        lda #>short_reply
        ldy #<short_reply
        jsr link_send
        jmp serve

; long_sync: a SYNC that lasted 256 rounds: X = 255, and the first byte
; after it waited for up to long_rounds x 256 x 7 cycles (C clear), else C
; set (the rest of the turn is SYNC).
long_sync:
        lda #140
        sta long_rounds
        ldx #0
@wait:  bvs @got
        dex
        bne @wait
        dec long_rounds
        bne @wait
        sec
        rts
@got:   ldx #$FF
        clc
        rts

; sum_reply: the exclusive or of the bytes after the status up to $07FE
; and of the status, into $07FF.
sum_reply:
        lda #>(reply+1)
        sta @load+2
        ldy #<(reply+1)
        lda #0
        sta sum
@load:  lda $FF00,y
        eor sum
        sta sum
        iny
        bne :+
        inc @load+2
:       cpy #$FF
        bne @load
        ldx @load+2
        cpx #$07
        bne @load
        lda reply
        eor sum
        sta reply_sum
        rts

request_size    = 13
request:        .res request_size

; The reply takes everything from the end of the code to $07FF.
reply:
reply_end       = reply + 1
reply_syncs     = reply + 3
sync_low        = reply + 4
sync_high       = sync_low + max_syncs
sync_time       = sync_high + max_syncs
data            = sync_time + max_syncs
reply_sum       = $07FF
short_reply     = $07FE
capture_bytes   = reply_sum - data

.assert data + anchor_bytes < $0800, error, "no room for a capture"
.assert >sync_time = >(sync_time + max_syncs - 1), error, "the SYNC times cross a page"
.export reply, short_reply, data, sync_low, sync_high, sync_time, capture_bytes

        program_start
        jmp serve
